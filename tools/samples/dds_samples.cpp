// Header-only DDS files: the viewer reads nothing past the width and height.
#include "tools/samples/samples.h"
#include "tools/samples/byte_writer.h"

namespace {

std::vector<uint8_t> ddsHeader(uint32_t width, uint32_t height)
{
    ByteWriter w;
    w.text("DDS ");
    w.u32(124);                 // header size
    w.u32(0x1 | 0x2 | 0x4 | 0x1000); // caps, height, width, pixel format
    w.u32(height);
    w.u32(width);
    w.zeros(128 - w.size());
    return w.bytes;
}

std::vector<uint8_t> wide() { return ddsHeader(256, 128); }
std::vector<uint8_t> tall() { return ddsHeader(128, 256); }

SampleRegistration wideSample("wide_256x128.dds", wide);
SampleRegistration tallSample("tall_128x256.dds", tall);

} // namespace
