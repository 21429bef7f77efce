// Identities of ZelCtl: its class, interface, type library and module, and its resource ids.
#pragma once

#include "winlayer/guid.h"

// {6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}
inline constexpr CLSID CLSID_QuorinZelInterface{
    0x6B2E91D4, 0x58A7, 0x4C1F, {0x9D, 0x3B, 0xE4, 0x7A, 0x0C, 0x85, 0xF2, 0x61}};
// {3D7F5A20-9B1C-4E84-A6F3-18C2E0B97D45}
inline constexpr IID IID_IQuorinZelInterface{
    0x3D7F5A20, 0x9B1C, 0x4E84, {0xA6, 0xF3, 0x18, 0xC2, 0xE0, 0xB9, 0x7D, 0x45}};
// {A94C3F17-2D68-4B05-8E1A-5C39F7D2B084}, version 1.0
inline constexpr GUID LIBID_ZelCtlLib{
    0xA94C3F17, 0x2D68, 0x4B05, {0x8E, 0x1A, 0x5C, 0x39, 0xF7, 0xD2, 0xB0, 0x84}};

// Resources: the module script and the class script.
#define IDR_ZELCTL_MODULE 101
#define IDR_QUORINZELINTERFACE 106
// The project's name, string 100 of the module's resources (nothing reads it).
#define IDS_PROJNAME 100
inline constexpr const wchar_t* kZelCtlProjectName = L"ZelCtl";
