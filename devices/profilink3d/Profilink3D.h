#pragma once
// Structured-light 3D sensor library: the seven entry points the program loads at run time.
// Every call but Profilink3D_Connect returns 0 on success or a negative code below.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *Profilink3DHandle;

// Library (transport) codes.
#define PL3D_ERR_INVALID_HANDLE -1
#define PL3D_ERR_TIMEOUT -2
#define PL3D_ERR_CONNECTION_LOST -3
#define PL3D_ERR_BUFFER_TOO_SMALL -4
#define PL3D_ERR_PROTOCOL -5
#define PL3D_ERR_INVALID_ARGUMENT -6
// Sensor codes, passed through from the sensor.
#define PL3D_ERR_UNKNOWN_COMMAND -100
#define PL3D_ERR_REFUSED -101
#define PL3D_ERR_OUT_OF_RANGE -102
#define PL3D_ERR_WRONG_STATE -103
#define PL3D_ERR_NO_DATA -104
#define PL3D_ERR_DATABASE_NOT_FOUND -105
#define PL3D_ERR_DATABASE_INVALID -106
#define PL3D_ERR_DATABASE_NOT_LOADED -107
#define PL3D_ERR_FILE_WRITE -108

// Status word bits.
#define PL3D_STATUS_CONNECTED 1
#define PL3D_STATUS_DATABASE_LOADED 2
#define PL3D_STATUS_ACQUISITION_STARTED 4

// Largest grid the caller's buffers hold; the buffers are one block, points first.
#define PL3D_MAX_CLOUD_POINTS 72000000
typedef struct Profilink3DCloudBuffers {
    double Points[PL3D_MAX_CLOUD_POINTS][3];
    uint16_t Intensities[PL3D_MAX_CLOUD_POINTS];
} Profilink3DCloudBuffers;
// Bytes per point as counted by Profilink3D_GetPointCloud's size argument (24 + 2).
#define PL3D_BYTES_PER_POINT 26

// Opens a connection; null on failure. address: dotted IPv4 text, port: decimal text.
Profilink3DHandle Profilink3D_Connect(const char *address, const char *port, int timeoutMs);
// Closes every connection of the handle and frees it.
int Profilink3D_Disconnect(Profilink3DHandle handle);
int Profilink3D_GetSensorStatus(Profilink3DHandle handle, int32_t *status);
// Writes the answer as NUL-terminated text; an answer that does not fit bufferSize fails.
int Profilink3D_ReadData(Profilink3DHandle handle, const char *query, char *buffer, int bufferSize, int timeoutMs);
// timeoutMs 0 means the library's default time-out.
int Profilink3D_WriteData(Profilink3DHandle handle, const char *command, int timeoutMs);
// buffers: a Profilink3DCloudBuffers; bufferSize = points x 26, which must equal the sensor's grid.
int Profilink3D_GetPointCloud(Profilink3DHandle handle, void *buffers, int64_t bufferSize, int reserved1,
                              int reserved2);
// One 8-bit camera image, rows top-down; it must fit bufferSize.
int Profilink3D_GetCameraImage(Profilink3DHandle handle, unsigned char *buffer, int bufferSize, void *reserved,
                               int timeoutMs);

typedef Profilink3DHandle (*Profilink3D_Connect_t)(const char *, const char *, int);
typedef int (*Profilink3D_Disconnect_t)(Profilink3DHandle);
typedef int (*Profilink3D_GetSensorStatus_t)(Profilink3DHandle, int32_t *);
typedef int (*Profilink3D_ReadData_t)(Profilink3DHandle, const char *, char *, int, int);
typedef int (*Profilink3D_WriteData_t)(Profilink3DHandle, const char *, int);
typedef int (*Profilink3D_GetPointCloud_t)(Profilink3DHandle, void *, int64_t, int, int);
typedef int (*Profilink3D_GetCameraImage_t)(Profilink3DHandle, unsigned char *, int, void *, int);

#ifdef __cplusplus
}
#endif
