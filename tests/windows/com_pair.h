#pragma once

// The Wine stage joins two COM ports with a pseudo-terminal relay: the
// program under test opens COM5, and the test plays the device on COM6.
inline constexpr int kHostCom = 5;
inline constexpr int kDeviceCom = 6;
