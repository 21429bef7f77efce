#include "zelctl_object.h"

#include "wipe.h"

CQuorinZelInterface::~CQuorinZelInterface() {
  zelctl::WipeBytes(&m_RsaPriKey, sizeof m_RsaPriKey);
  zelctl::WipeBytes(&m_EccPriKey, sizeof m_EccPriKey);
  if (m_pRunBuf) zelctl::WipeBytes(m_pRunBuf.get(), m_uiRunLen);
}
