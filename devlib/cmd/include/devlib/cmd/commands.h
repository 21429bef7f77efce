// Every command builder of the device library.
#pragma once

#include "devlib/cmd/crypto_commands.h"
#include "devlib/cmd/device_commands.h"
#include "devlib/cmd/exe_commands.h"
#include "devlib/cmd/file_commands.h"
#include "devlib/cmd/pin_commands.h"
#include "devlib/cmd/provision_commands.h"
#include "devlib/cmd/records.h"
