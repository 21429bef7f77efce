/*
 * Destruction overwrites both cached private keys and any unread run output before their memory is
 * released.
 */
#include "zelctl_object.h"

#include "devlib/device_api.h"

CQuorinZelInterface::~CQuorinZelInterface() {
  devlib::WipeSecret(&m_RsaPriKey, sizeof m_RsaPriKey);
  devlib::WipeSecret(&m_EccPriKey, sizeof m_EccPriKey);
  if (m_pRunBuf) devlib::WipeSecret(m_pRunBuf.get(), m_uiRunLen);
}
