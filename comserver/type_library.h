// ZelCtl's type library data: the interface's declaration and the creatable class.
#pragma once

#include "winlayer/typelib/library_decl.h"

namespace zelctl {

const winlayer::typelib::LibraryDecl& ZelCtlLibrary();

}  // namespace zelctl
