/*
 * Brings up the simulated keys for the link layer: each key gets an echo handler, the HID key and
 * one further device are added to a simulated HID backend, which is installed as the library's
 * backend until destruction, and the three cards go into their named readers. StrangerKeyPem
 * generates one RSA key per process and keeps its PEM text.
 */
#include "sim_fixture.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "winlayer/hid_backend.h"

namespace devlib::linktest {

void InstallEcho(keysim::SimulatedKey& key) {
  key.WithModel([](keysim::KeyModel& model) {
    // The reply is success carrying the command's data unchanged.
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

// Only the backend is reset here; the cards, the pcscd lock and the root are released by their
// members' destructors afterwards.
SimulatedKeys::~SimulatedKeys() { winlayer::hid::SetHidBackendForTesting(nullptr); }

const std::string& StrangerKeyPem() {
  // The static is initialised once per process, thread-safely, so the slow key generation happens
  // at most once.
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

}  // namespace devlib::linktest
