// CQuorinZelInterface: ZelCtl's COM class, an apartment-threaded, aggregatable automation
// object over the device library. Its methods live in one file per group: device_methods.cpp,
// storage_methods.cpp, crypto_methods.cpp, packet_methods.cpp and record_methods.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "device_records.h"
#include "winlayer/atl/atl.h"
#include "zelctl_interface.h"

class CQuorinZelInterface
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CComCoClass<CQuorinZelInterface, &CLSID_QuorinZelInterface>,
      public IDispatchImpl<IQuorinZelInterface, &IID_IQuorinZelInterface, &LIBID_ZelCtlLib, 1, 0> {
 public:
  DECLARE_REGISTRY_RESOURCEID(IDR_QUORINZELINTERFACE)
  DECLARE_AGGREGATABLE(CQuorinZelInterface)

  BEGIN_COM_MAP(CQuorinZelInterface)
  COM_INTERFACE_ENTRY(IQuorinZelInterface)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  CQuorinZelInterface() = default;
  // Wipes the cached private keys and the run output.
  ~CQuorinZelInterface();
  CQuorinZelInterface(const CQuorinZelInterface&) = delete;
  CQuorinZelInterface& operator=(const CQuorinZelInterface&) = delete;

#define ZELCTL_DECLARE_OVERRIDE(name, params, ...) HRESULT name params override;
  ZELCTL_METHODS(ZELCTL_DECLARE_OVERRIDE)
#undef ZELCTL_DECLARE_OVERRIDE

  // The object's state, all zero at creation.
  std::uint32_t m_uiRunLen = 0;    // length of the last run's buffer
  std::uint32_t m_uiDevCount = 0;  // keys of the last enumeration
  std::array<devlib::DeviceInfo, zelctl::kMaxDevices> m_DevInfo{};
  devlib::RsaPublicKey m_RsaPubKey{};
  devlib::RsaPrivateKey m_RsaPriKey{};
  devlib::EccPublicKey m_EccPubKey{};
  devlib::EccPrivateKey m_EccPriKey{};
  std::unique_ptr<std::uint8_t[]> m_pRunBuf;  // the last run's output until it is read
};
