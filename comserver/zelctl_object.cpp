#include "zelctl_object.h"

#include "wipe.h"

CQuorinZelInterface::~CQuorinZelInterface() {
  zelctl::WipeBytes(m_RsaPriKey.data(), m_RsaPriKey.size());
  zelctl::WipeBytes(m_EccPriKey.data(), m_EccPriKey.size());
  if (m_pRunBuf) zelctl::WipeBytes(m_pRunBuf.get(), m_uiRunLen);
}
