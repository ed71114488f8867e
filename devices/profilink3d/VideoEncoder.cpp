// Companion library of the 3D-sensor library: the program only checks that it can be loaded.
extern "C" __attribute__((visibility("default"))) int VideoEncoder_Version()
{
    return 120;
}
