#ifndef PROFILINK_H
#define PROFILINK_H
/* Profile sensor library: eight entry points with C linkage. Our libprofilink.so talks TCP to a
 * profile sensor (see docs/profilink-protocol.md); a vendor build of the same interface can replace it.
 * Every function may be called on one handle from two threads at once. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PROFILINK_API __attribute__((visibility("default")))
#else
#define PROFILINK_API
#endif

typedef void *ProfilinkHandle;

/* Connection status values written by Profilink_GetConnectStatus. */
enum { PROFILINK_STATUS_DISCONNECTED = 0, PROFILINK_STATUS_CONNECTED = 3 };

/* One piecewise bicubic table of the linearization record (48 bytes). Rows[i] points at Nv + 1
 * consecutive cells of 16 doubles c[a][b] (index a * 4 + b). The memory behind the pointers belongs
 * to the library and stays valid for the rest of the process. */
typedef struct TLinMatrix {
    int32_t Present;
    int32_t Nu;
    int32_t Nv;
    int32_t Reserved;
    const double *KnotsU;
    const double *KnotsV;
    const double *const *Rows;
    const double *Coefficients;
} TLinMatrix;

/* The 152-byte linearization record. */
typedef struct TLinDat {
    uint8_t SerialBlock[8];
    TLinMatrix X;
    TLinMatrix Z;
    int32_t RangeValid;
    float ZStart;
    float ZRange;
    float XRangeAtStart;
    float XRangeAtEnd;
    int32_t Reserved124;
    int32_t MatrixWidth;
    int32_t MatrixHeight;
    uint8_t Reserved136[16];
} TLinDat;

/* Opens a handle for the sensor at address (dotted IPv4 or "localhost") and port (decimal text).
 * The library connects in the background and reconnects by itself whenever the link drops; the status
 * tells whether it is connected. Returns null for an unusable address or port. reserved: pass 0. */
PROFILINK_API ProfilinkHandle Profilink_Connect(const char *address, const char *port, int reserved);

/* Writes 3 (connected) or 0 (not connected) to *status. Returns 0, or -1 for an unknown handle. */
PROFILINK_API int Profilink_GetConnectStatus(ProfilinkHandle handle, int *status);

/* Closes the connection and frees the handle. Calls still running on it return with an error. */
PROFILINK_API int Profilink_Disconnect(ProfilinkHandle handle);

/* Waits up to timeoutMs for the next profile and copies it into the four arrays of capacity entries.
 * Returns the number of points (> 0), 0 when none came in time, a negative value on error (unknown
 * handle, bad arguments, or a profile larger than capacity, which is dropped and never copied).
 * rawBuffer (optional, rawBufferSize bytes): receives for each point a pair of floats (column, row), its
 * position on the sensor matrix in pixels, (0, 0) for no point; pairs that do not fit are left out.
 * Pass null and 0 when not needed. pictureCount (optional): the sensor's number of this profile; the
 * sensor counts every profile it makes, so a jump of more than one means profiles were lost on the way. */
PROFILINK_API int Profilink_GetXZIExtended(ProfilinkHandle handle, double *x, double *z, int32_t *intensity,
                                           int32_t *width, int32_t capacity, uint32_t *encoder, uint8_t *spareByte,
                                           int32_t timeoutMs, void *rawBuffer, int32_t rawBufferSize,
                                           int32_t *pictureCount);

/* Reads the sensor's information text, NUL-terminated, into buffer (size bytes). mode: "" or "TEXT".
 * Returns 1 on success, 0 on failure (no answer, or a text that does not fit the buffer). */
PROFILINK_API int Profilink_GetInfo(ProfilinkHandle handle, char *buffer, int32_t size, const char *mode);

/* Fills *record (size must be at least sizeof(TLinDat)) with the linearization record and its tables.
 * Returns 1 on success, 0 on failure (the record is then left untouched). */
PROFILINK_API int Profilink_GetLinDatType(ProfilinkHandle handle, TLinDat *record, int32_t size);

/* Reads a property as decimal text into buffer (size bytes, NUL-terminated). Returns the sensor's
 * result code: 1 for a state variable ("ScannerState"), 0 for a parameter read ("Get..."); a negative
 * value when the property is unknown, the answer does not fit, or no answer came. index: pass -1. */
PROFILINK_API int Profilink_ReadData(ProfilinkHandle handle, const char *name, char *buffer, int32_t size,
                                     int32_t index);

/* Sends a text command or an 8-byte register packet. Returns 0 when sent, negative when not. */
PROFILINK_API int Profilink_WriteData(ProfilinkHandle handle, const void *bytes, int32_t length);

#ifdef __cplusplus
}
static_assert(sizeof(TLinMatrix) == 48, "TLinMatrix layout");
static_assert(sizeof(TLinDat) == 152, "TLinDat layout");
#endif

#endif
