#include "connection_slots.h"

namespace wsrelay {

void ConnectionSlots::Hold::release() {
  if (!slots_) return;
  if (total_) --slots_->open_;
  if (origin_ && --(*origin_)->second == 0) slots_->byOrigin_.erase(*origin_);
  total_ = false;
  origin_.reset();
  slots_.reset();
}

bool ConnectionSlots::take(Hold& hold) {
  if (full() || hold.total_) return false;
  ++open_;
  hold.slots_ = shared_from_this();
  hold.total_ = true;
  return true;
}

bool ConnectionSlots::takeForOrigin(Hold& hold, const std::string& origin) {
  auto it = byOrigin_.find(origin);
  if ((it != byOrigin_.end() && it->second >= perOrigin_) || hold.origin_) return false;
  if (it == byOrigin_.end()) it = byOrigin_.emplace(origin, 0).first;
  ++it->second;
  hold.slots_ = shared_from_this();
  hold.origin_ = it;
  return true;
}

}  // namespace wsrelay
