/*
 * Builds the type library from the same method list as the interface, so each method's entry
 * follows its vtable order. ZelCtlLibrary builds the library once in a function-local static and
 * returns that one object.
 */
#include "type_library.h"

#include "winlayer/typelib/declare.h"
#include "zelctl_interface.h"

namespace zelctl {

namespace {

using namespace winlayer::typelib;

TypeDecl InterfaceDeclaration() {
  InterfaceBuilder<IQuorinZelInterface> declaration(L"IQuorinZelInterface",
                                                    IID_IQuorinZelInterface);
  declaration.HelpPrefix(L"method ");
// L"" #name turns the method name into a wide literal. The C++ parameter list is dropped here.
#define ZELCTL_DESCRIBE(name, params, ...) \
  declaration.Method<&IQuorinZelInterface::name>(L"" #name, __VA_ARGS__);
  ZELCTL_METHODS(ZELCTL_DESCRIBE)
#undef ZELCTL_DESCRIBE
  return declaration.Build();
}

}  // namespace

// Declared for 32-bit Windows in US English, as the class's clients have always found it.
const LibraryDecl& ZelCtlLibrary() {
  static const LibraryDecl library =
      LibraryBuilder(L"ZelCtlLib", LIBID_ZelCtlLib, 1, 0, 0x0409)
          .SysKind(SYS_WIN32)
          .Add(InterfaceDeclaration())
          .AddCoClass(L"QuorinZelInterface", CLSID_QuorinZelInterface, {IID_IQuorinZelInterface})
          .Build();
  return library;
}

}  // namespace zelctl
