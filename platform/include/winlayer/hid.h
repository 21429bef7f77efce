// HID device interfaces and reports, as the device library uses them.
//
// Backed by hidapi (hidraw) unless a test has attached another backend
// (winlayer/hid_backend.h). Every call blocks; there is no time-out.
#pragma once

#include "winlayer/export.h"
#include "winlayer/windef.h"
#include "winlayer/winerror.h"

struct HIDD_ATTRIBUTES {
  ULONG Size;  // sizeof(HIDD_ATTRIBUTES), set by the caller
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
};
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);

using HDEVINFO = void*;

extern "C" {

// A snapshot of the HID device interfaces present, in a stable order (sorted by path).
// nullptr (last error set) when the list cannot be obtained. Free with
// HidDestroyDeviceInterfaces.
WINLAYER_API HDEVINFO HidGetDeviceInterfaces();
// Copies the NUL-terminated path of interface index. FALSE with ERROR_NO_MORE_ITEMS past the
// end; FALSE with ERROR_INSUFFICIENT_BUFFER (and *requiredSize, NUL included) when pathSize
// is too small. requiredSize may be null.
WINLAYER_API BOOL HidGetDeviceInterfacePath(HDEVINFO list, DWORD index, LPSTR path, DWORD pathSize,
                                            DWORD* requiredSize);
WINLAYER_API BOOL HidDestroyDeviceInterfaces(HDEVINFO list);

// Opens a device interface by path for reading and writing (shared).
// INVALID_HANDLE_VALUE (last error set) on failure. Close with HidCloseDevice.
WINLAYER_API HANDLE HidOpenDevice(LPCSTR path);
// Vendor and product id of an open device; attributes->Size must be 12.
WINLAYER_API BOOL HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes);
// Drops the input reports queued for the device.
WINLAYER_API BOOL HidD_FlushQueue(HANDLE device);
// Writes one output report (byte 0 the report id); blocks until it is sent.
WINLAYER_API BOOL HidWriteReport(HANDLE device, const void* report, DWORD length);
// Reads one input report (byte 0 receives the report id); blocks until one arrives. FALSE
// with ERROR_DEVICE_NOT_CONNECTED when the device is gone (the read could not be made),
// ERROR_OPERATION_ABORTED when the wait for the report ended without one, and
// ERROR_INVALID_HANDLE for a handle that names no open device.
WINLAYER_API BOOL HidReadReport(HANDLE device, void* report, DWORD length);
WINLAYER_API BOOL HidCloseDevice(HANDLE device);
}
