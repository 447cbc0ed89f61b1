// The constants of the YUV422 conversion, single precision by their bit
// patterns, shared by the decoder (yuv422.cpp) and the encoder's search
// (encode_yuv.cpp), which must reproduce the decoder's arithmetic exactly:
//   red   = (V * kRedV - U * kRedU) + Y - kRedOff
//   green = kGreenOff + Y - (U * kGreenU + V * kGreenV)
//   blue  = (U * kBlueU - V * kBlueV) + Y - kBlueOff
#ifndef TEXMILL_PVR_YUV_CONSTANTS_H
#define TEXMILL_PVR_YUV_CONSTANTS_H

namespace pvr {
namespace yuv {

constexpr double kRedV = 0x1.68cfa6p+0;      // 0x3FB467D3, 1.4094185
constexpr double kRedU = 0x1.cfc714p-7;      // 0x3C67E38A, 0.014153371
constexpr double kRedOff = 0x1.653018p+7;    // 0x4332980C, 178.59393
constexpr double kGreenU = 0x1.5fc93p-2;     // 0x3EAFE498, 0.3435409
constexpr double kGreenV = 0x1.65b702p-1;    // 0x3F32DB81, 0.69866186
constexpr double kGreenOff = 0x1.0acdcep+7;  // 0x430566E7, 133.40196
constexpr double kBlueU = 0x1.c3b8dap+0;     // 0x3FE1DC6D, 1.7645394
constexpr double kBlueV = 0x1.c7586ap-8;     // 0x3BE3AC35, 0.006948019
constexpr double kBlueOff = 0x1.c1f182p+7;   // 0x4360F8C1, 224.9717

}  // namespace yuv
}  // namespace pvr

#endif
