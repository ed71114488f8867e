#pragma once
namespace viewer
{
struct FileRequests;
}
class Program;

// Serves the 3D view's file requests (save, load, surfaces, export, import, STL) on the UI thread:
// asks for the file, runs the reader or writer on the store with the progress window and shows what
// went wrong; then tells the render thread what changed (new colours, labels gone). Does nothing
// while no render thread exists.
void ServeFileRequests(Program &program, viewer::FileRequests requests);
