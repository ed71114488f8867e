#pragma once
class Program;
class TOpenGLThread;

// Serves the render thread's file requests (save, load, surfaces, STL import) on the UI thread:
// asks for the file, runs the reader or writer on the store and shows what went wrong.
void HandleRenderFileRequests(Program &program, TOpenGLThread &thread);
