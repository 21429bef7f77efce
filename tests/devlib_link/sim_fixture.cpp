#include "sim_fixture.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "devlib/link/discovery.h"
#include "devlib/link/locks.h"
#include "devlib/link/status.h"
#include "winlayer/hid_backend.h"

namespace devlib::linktest {

void InstallEcho(keysim::SimulatedKey& key) {
  key.WithModel([](keysim::KeyModel& model) {
    model.SetHandler(kEchoIns, [](keysim::KeyModel&, const keysim::Command& command) {
      return keysim::Reply::Ok(command.data);
    });
  });
}

SimulatedKeys::SimulatedKeys() {
  for (auto* key : {&card0, &card1, &otherCard, &hidKey}) InstallEcho(**key);
  hidPath = hid->AddKey(hidKey);
  hid->AddOtherDevice(0x1234, 0x0209);
  winlayer::hid::SetHidBackendForTesting(hid);
  scoped0_ = std::make_unique<keysim::testkit::ScopedCard>(card0, keysim::testkit::kZelReader0);
  scoped1_ = std::make_unique<keysim::testkit::ScopedCard>(card1, keysim::testkit::kZelReader1);
  scopedOther_ =
      std::make_unique<keysim::testkit::ScopedCard>(otherCard, keysim::testkit::kOtherReader0);
}

SimulatedKeys::~SimulatedKeys() { winlayer::hid::SetHidBackendForTesting(nullptr); }

std::vector<std::uint8_t> EchoPattern(std::size_t lc, unsigned seed) {
  std::vector<std::uint8_t> data(lc);
  for (std::size_t i = 0; i < lc; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return data;
}

void FillEcho(CommandBlock& block, std::size_t lc, unsigned seed) {
  const auto data = EchoPattern(lc, seed);
  CommandBlock_Fill(block, kEchoIns, 0, 0, data.data(), data.size());
}

const std::string& StrangerKeyPem() {
  static const std::string pem = [] {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio, &text);
    std::string out(text, static_cast<std::size_t>(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return out;
  }();
  return pem;
}

std::uint32_t OpenFirst(std::uint16_t transport) {
  for (int pass = 0; pass < 2; ++pass) {
    const DeviceList& list = Link_DeviceList();
    for (std::uint32_t i = 0; i < list.count; ++i) {
      if (list.entries[i].transport != transport) continue;
      std::uint32_t handle = 0;
      return Link_Open(&handle, static_cast<std::int32_t>(i)) == DEV_OK ? handle : 0;
    }
    std::uint32_t count = 0;
    if (pass == 0 && Link_Enum(nullptr, &count) != DEV_OK) return 0;
  }
  return 0;
}

std::uint32_t CloseHandleValue(std::uint32_t handle) {
  DeviceRecord* record = Link_FindRecord(handle);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  return Link_Close(record);
}

}  // namespace devlib::linktest
