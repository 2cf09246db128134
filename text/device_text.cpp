// PLACEHOLDER: replaced by the device-font and clipboard work.
#include "text/device_text.h"

namespace vorla {
const char* MapDeviceFontName(const char* name) { return name; }
bool IsFontInstalled(const char*) { return false; }
FieldFont SelectFieldFont(const EditTextState&) { return FieldFont{}; }
DeviceFont* OpenDeviceFont(const FieldFont&, int32_t, bool) { return nullptr; }
void CloseDeviceFont(DeviceFont*) {}
int32_t DeviceFontAscent(const DeviceFont&) { return 0; }
int32_t DeviceFontHeight(const DeviceFont&) { return 0; }
bool DeviceTextWidths(DeviceFont&, const uint16_t*, int32_t, uint32_t, int32_t*) { return false; }
void DrawDeviceText(DeviceFont&, FrameBuffer&, const Rect&, int32_t, int32_t, const uint16_t*,
                    int32_t, uint32_t, RGBA) {}
void FillDeviceRect(FrameBuffer&, const Rect&, const Rect&, RGBA) {}
}  // namespace vorla
