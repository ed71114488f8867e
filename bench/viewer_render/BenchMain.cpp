// The benchmarks need a current GL context; Qt's GL headers and GLEW stay in separate files.
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <benchmark/benchmark.h>

bool InitGlew();

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface) || !InitGlew())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
