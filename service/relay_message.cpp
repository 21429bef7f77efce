#include "relay_message.h"

namespace wsrelay {

std::string& RelayMessage::chargedPayload() {
  if (dropped_) {
    scratch_ = std::string();
    return scratch_;
  }
  const con_msg_man_ptr manager = manager_.lock();
  if (!manager || !manager->owner().budget) {
    incoming_ = false;  // a connection the service did not accept: nothing to charge
    return payload_;
  }
  const InputOwner& owner = manager->owner();
  budget_ = owner.budget;
  // A connection that is closing hands no more messages on: their bytes need not be kept.
  const bool open = owner.open();
  if (open) {
    const bool watched = charged_ > 0;
    const auto charge = budget_->recharge(charged_, payload_.capacity());
    charged_ = charge.value_or(0);  // a refused charge is released
    if (charge) {
      if (charged_ > 0 && !watched) {
        std::weak_ptr<RelayMessage> self = weak_from_this();
        budget_->watch(this, [self] {
          if (const auto message = self.lock()) message->expire();
        });
      }
      return payload_;
    }
  }
  drop();
  if (open) owner.refuse(websocketpp::close::status::try_again_later, kInputBudgetReason);
  return chargedPayload();
}

void RelayMessage::drop() {
  releaseCharge();
  dropped_ = true;
  payload_ = std::string();
}

void RelayMessage::expire() {
  drop();
  const con_msg_man_ptr manager = manager_.lock();
  if (manager && manager->owner().refuse)
    manager->owner().refuse(websocketpp::close::status::policy_violation, kUnfinishedMessageReason);
}

void RelayMessage::countOutput() {
  const con_msg_man_ptr manager = manager_.lock();
  if (!manager) return;
  outputTally_ = manager->outputTally();
  outputCharged_ = header_.size() + payload_.size();
  outputTally_->held += outputCharged_;
}

}  // namespace wsrelay
