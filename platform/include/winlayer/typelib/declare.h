// Declaring an interface once: type-library data and call thunks from one declaration.
//
//   const LibraryDecl& MyLibrary() {
//     static const LibraryDecl library =
//         LibraryBuilder(L"MyLib", LIBID_MyLib, 1, 0)
//             .Add(InterfaceBuilder<IMy>(L"IMy", IID_IMy)
//                      .Method<&IMy::Open>(L"Open", In<VT_UINT>(L"index"), Retval<VT_UINT>(L"h"))
//                      .Method<&IMy::Name>(L"Name", Retval(L"text"))
//                      .Build())
//             .AddCoClass(L"My", CLSID_My, {IID_IMy})
//             .Build();
//     return library;
//   }
//   WINLAYER_EXPORT_TYPE_LIBRARY(MyLibrary)
//
// Each parameter's VARTYPE and whether it is passed by reference come from the method's C++
// signature. Where one C++ type stands for several VARTYPEs (short: VT_I2 or VT_BOOL; int:
// VT_I4, VT_INT or VT_ERROR; unsigned: VT_UI4 or VT_UINT; double: VT_R8 or VT_DATE;
// wchar_t*: VT_BSTR or VT_LPWSTR) the declaration names the VARTYPE, and the compiler checks
// that it matches the signature. DISPIDs count up from 1 in declaration order; a property's
// put and putref take the DISPID of the property's earlier function of the same name.
// Functions are declared in the interface's vtable order (one out of order is refused).
// Texts follow COM's memory rules: [in] BSTR / LPSTR / LPWSTR belong to the caller; an
// [out] one is allocated by the method (SysAllocString for BSTR, CoTaskMemAlloc for LPSTR
// and LPWSTR) and freed by the caller; an [in, out] one may be freed and replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

#include "winlayer/export.h"
#include "winlayer/typelib/library_decl.h"

namespace winlayer::typelib {

// ---- VARTYPE <-> C++ storage -----------------------------------------------------------

template <VARTYPE VT>
struct VtStorage;  // undefined: the VARTYPE cannot be a parameter
#define WINLAYER_VT_STORAGE(vt, T) \
  template <>                      \
  struct VtStorage<vt> {           \
    using Type = T;                \
  };
WINLAYER_VT_STORAGE(VT_I2, SHORT)
WINLAYER_VT_STORAGE(VT_I4, LONG)
WINLAYER_VT_STORAGE(VT_R4, FLOAT)
WINLAYER_VT_STORAGE(VT_R8, DOUBLE)
WINLAYER_VT_STORAGE(VT_CY, CY)
WINLAYER_VT_STORAGE(VT_DATE, DATE)
WINLAYER_VT_STORAGE(VT_BSTR, BSTR)
WINLAYER_VT_STORAGE(VT_DISPATCH, IDispatch*)
WINLAYER_VT_STORAGE(VT_ERROR, SCODE)
WINLAYER_VT_STORAGE(VT_BOOL, VARIANT_BOOL)
WINLAYER_VT_STORAGE(VT_VARIANT, VARIANT)
WINLAYER_VT_STORAGE(VT_UNKNOWN, IUnknown*)
WINLAYER_VT_STORAGE(VT_I1, CHAR)
WINLAYER_VT_STORAGE(VT_UI1, BYTE)
WINLAYER_VT_STORAGE(VT_UI2, USHORT)
WINLAYER_VT_STORAGE(VT_UI4, ULONG)
WINLAYER_VT_STORAGE(VT_I8, LONGLONG)
WINLAYER_VT_STORAGE(VT_UI8, ULONGLONG)
WINLAYER_VT_STORAGE(VT_INT, INT)
WINLAYER_VT_STORAGE(VT_UINT, UINT)
WINLAYER_VT_STORAGE(VT_LPSTR, LPSTR)
WINLAYER_VT_STORAGE(VT_LPWSTR, LPWSTR)
#undef WINLAYER_VT_STORAGE

// The VARTYPE a C++ type stands for when the declaration names none.
template <typename T>
struct DefaultVt {
  static constexpr VARTYPE value = VT_EMPTY;  // none: the declaration must name one
};
#define WINLAYER_DEFAULT_VT(T, vt)       \
  template <>                            \
  struct DefaultVt<T> {                  \
    static constexpr VARTYPE value = vt; \
  };
WINLAYER_DEFAULT_VT(SHORT, VT_I2)
WINLAYER_DEFAULT_VT(LONG, VT_I4)
WINLAYER_DEFAULT_VT(FLOAT, VT_R4)
WINLAYER_DEFAULT_VT(DOUBLE, VT_R8)
WINLAYER_DEFAULT_VT(CY, VT_CY)
WINLAYER_DEFAULT_VT(BSTR, VT_BSTR)
WINLAYER_DEFAULT_VT(IDispatch*, VT_DISPATCH)
WINLAYER_DEFAULT_VT(VARIANT, VT_VARIANT)
WINLAYER_DEFAULT_VT(IUnknown*, VT_UNKNOWN)
WINLAYER_DEFAULT_VT(CHAR, VT_I1)
WINLAYER_DEFAULT_VT(BYTE, VT_UI1)
WINLAYER_DEFAULT_VT(USHORT, VT_UI2)
WINLAYER_DEFAULT_VT(ULONG, VT_UI4)
WINLAYER_DEFAULT_VT(LONGLONG, VT_I8)
WINLAYER_DEFAULT_VT(ULONGLONG, VT_UI8)
WINLAYER_DEFAULT_VT(LPSTR, VT_LPSTR)
#undef WINLAYER_DEFAULT_VT

// ---- parameter declarations -------------------------------------------------------------

template <VARTYPE VT, USHORT Flags>
struct ParamSpec {
  static constexpr VARTYPE vt = VT;  // VT_EMPTY: taken from the C++ type
  static constexpr USHORT flags = Flags;
  const wchar_t* name;
};

template <VARTYPE VT = VT_EMPTY>
constexpr ParamSpec<VT, PARAMFLAG_FIN> In(const wchar_t* name) {
  return {name};
}
template <VARTYPE VT = VT_EMPTY>
constexpr ParamSpec<VT, PARAMFLAG_FIN | PARAMFLAG_FOUT> InOut(const wchar_t* name) {
  return {name};
}
template <VARTYPE VT = VT_EMPTY>
constexpr ParamSpec<VT, PARAMFLAG_FOUT> Out(const wchar_t* name) {
  return {name};
}
template <VARTYPE VT = VT_EMPTY>
constexpr ParamSpec<VT, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL> Retval(const wchar_t* name) {
  return {name};
}

namespace detail {

template <typename T>
struct IsVtStorageOf {
  template <VARTYPE VT, typename = void>
  struct Check : std::false_type {};
  template <VARTYPE VT>
  struct Check<VT, std::void_t<typename VtStorage<VT>::Type>>
      : std::is_same<typename VtStorage<VT>::Type, T> {};
};

// How one C++ parameter type and its declaration resolve to a VARTYPE and by-reference.
template <typename Arg, typename Spec>
struct Resolve {
 private:
  using Pointee = std::remove_pointer_t<Arg>;
  static constexpr bool kNamed = Spec::vt != VT_EMPTY;
  static constexpr bool kNamedByValue =
      kNamed && IsVtStorageOf<Arg>::template Check<Spec::vt>::value;
  static constexpr bool kNamedByRef =
      kNamed && std::is_pointer_v<Arg> && IsVtStorageOf<Pointee>::template Check<Spec::vt>::value;
  static constexpr bool kDeducedByValue = !kNamed && DefaultVt<Arg>::value != VT_EMPTY;
  static constexpr bool kDeducedByRef = !kNamed && !kDeducedByValue && std::is_pointer_v<Arg> &&
                                        DefaultVt<Pointee>::value != VT_EMPTY;

 public:
  static_assert(!kNamed || kNamedByValue || kNamedByRef,
                "the named VARTYPE does not match the parameter's C++ type");
  static_assert(kNamed || kDeducedByValue || kDeducedByRef,
                "this C++ type stands for several VARTYPEs: name it, e.g. In<VT_UINT>(...)");
  static constexpr bool byRef = kNamed ? !kNamedByValue : kDeducedByRef;
  static constexpr VARTYPE vt =
      kNamed ? Spec::vt : (kDeducedByValue ? DefaultVt<Arg>::value : DefaultVt<Pointee>::value);
  static_assert(byRef || !(Spec::flags & PARAMFLAG_FOUT),
                "an [out] or [in, out] parameter must be a pointer");
};

// Hands one prepared slot to the method as its C++ parameter type.
template <typename Arg, typename Spec>
Arg Access(ArgSlot& slot) {
  using R = Resolve<Arg, Spec>;
  if constexpr (R::byRef) {
    return static_cast<Arg>(slot.ref);
  } else if constexpr (R::vt == VT_LPSTR) {
    return slot.narrow;
  } else if constexpr (R::vt == VT_LPWSTR) {
    return slot.wide;
  } else if constexpr (R::vt == VT_VARIANT) {
    return slot.value;
  } else {
    Arg value;  // every value member of a VARIANT starts where llVal does
    std::memcpy(&value, &slot.value.llVal, sizeof value);
    return value;
  }
}

template <typename Fn>
struct MemberFunction;
template <typename C, typename... Args>
struct MemberFunction<HRESULT (C::*)(Args...)> {
  using Class = C;
  using ArgTuple = std::tuple<Args...>;
  static constexpr std::size_t kArity = sizeof...(Args);
};

// The vtable slot of a virtual member function, -1 when it cannot be told. In the Itanium
// C++ ABI a pointer to a virtual member holds 1 + the slot's byte offset (and no this
// adjustment for an interface of single inheritance).
template <typename Fn>
int VtableSlot(Fn member) {
#if defined(__x86_64__) || defined(__i386__)
  static_assert(sizeof(Fn) == 2 * sizeof(std::uintptr_t), "pointer to member function layout");
  std::uintptr_t words[2];
  std::memcpy(words, &member, sizeof words);
  if ((words[0] & 1) == 0 || words[1] != 0) return -1;
  return int((words[0] - 1) / sizeof(void*));
#else
  (void)member;
  return -1;
#endif
}

template <auto M, typename... Specs>
struct Thunk {
  using Fn = MemberFunction<decltype(M)>;
  static_assert(Fn::kArity == sizeof...(Specs), "declare exactly one parameter per C++ parameter");

  static HRESULT Call(void* instance, ArgSlot* slots) {
    return CallWith(instance, slots, std::index_sequence_for<Specs...>{});
  }

  template <std::size_t... Is>
  static HRESULT CallWith(void* instance, [[maybe_unused]] ArgSlot* slots,
                          std::index_sequence<Is...>) {
    using SpecTuple = std::tuple<Specs...>;
    auto* object = static_cast<typename Fn::Class*>(instance);
    return (object->*M)(Access<std::tuple_element_t<Is, typename Fn::ArgTuple>,
                               std::tuple_element_t<Is, SpecTuple>>(slots[Is])...);
  }

  template <std::size_t... Is>
  static std::vector<ParamDecl> Params(const std::tuple<Specs...>& specs,
                                       std::index_sequence<Is...>) {
    return {MakeParam<std::tuple_element_t<Is, typename Fn::ArgTuple>,
                      std::tuple_element_t<Is, std::tuple<Specs...>>>(std::get<Is>(specs))...};
  }

  template <typename Arg, typename Spec>
  static ParamDecl MakeParam(const Spec& spec) {
    using R = Resolve<Arg, Spec>;
    return ParamDecl{spec.name ? spec.name : L"", R::vt, R::byRef, Spec::flags};
  }
};

// Checks what the compiler cannot: one retval and last, unique names, one function per name
// and invoke kind. A declaration error aborts with a message naming interface and function.
WINLAYER_API void ValidateFunction(const TypeDecl& type, const FunctionDecl& function);
WINLAYER_API DISPID AssignDispid(const std::vector<FunctionDecl>& functions,
                                 const FunctionDecl& added);

}  // namespace detail

// Builds the data of one interface. Dual (and oleautomation) unless told otherwise.
template <typename I>
class InterfaceBuilder {
 public:
  InterfaceBuilder(const wchar_t* name, const GUID& iid,
                   WORD typeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION |
                                    TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FNONEXTENSIBLE) {
    type_.kind = TKIND_INTERFACE;
    type_.name = name;
    type_.guid = iid;
    type_.typeFlags = typeFlags;
  }

  template <auto M, typename... Specs>
  InterfaceBuilder& Method(const wchar_t* name, Specs... specs) {
    return Add<M>(INVOKE_FUNC, name, specs...);
  }
  template <auto M, typename... Specs>
  InterfaceBuilder& PropGet(const wchar_t* name, Specs... specs) {
    return Add<M>(INVOKE_PROPERTYGET, name, specs...);
  }
  template <auto M, typename... Specs>
  InterfaceBuilder& PropPut(const wchar_t* name, Specs... specs) {
    return Add<M>(INVOKE_PROPERTYPUT, name, specs...);
  }
  template <auto M, typename... Specs>
  InterfaceBuilder& PropPutRef(const wchar_t* name, Specs... specs) {
    return Add<M>(INVOKE_PROPERTYPUTREF, name, specs...);
  }

  // Help string of the function declared last.
  InterfaceBuilder& Help(const wchar_t* text) {
    type_.functions.back().helpString = text;
    return *this;
  }
  // An explicit DISPID for the function declared last.
  InterfaceBuilder& Id(DISPID dispid) {
    type_.functions.back().dispid = dispid;
    return *this;
  }
  // Functions declared from now on without Help get this prefix followed by their name
  // ("method " gives "method Open" for Open).
  InterfaceBuilder& HelpPrefix(const wchar_t* prefix) {
    helpPrefix_ = prefix;
    return *this;
  }
  InterfaceBuilder& TypeHelp(const wchar_t* text) {
    type_.helpString = text;
    return *this;
  }

  TypeDecl Build() const { return type_; }

 private:
  template <auto M, typename... Specs>
  InterfaceBuilder& Add(INVOKEKIND kind, const wchar_t* name, Specs... specs) {
    static_assert(std::is_base_of_v<typename detail::MemberFunction<decltype(M)>::Class, I>,
                  "the method must belong to the declared interface");
    using T = detail::Thunk<M, Specs...>;
    FunctionDecl function;
    function.name = name;
    function.invokeKind = kind;
    function.params =
        T::Params(std::tuple<Specs...>(specs...), std::index_sequence_for<Specs...>{});
    function.thunk = &T::Call;
    function.vtableSlot = detail::VtableSlot(M);
    if (!helpPrefix_.empty()) function.helpString = helpPrefix_ + function.name;
    function.dispid = detail::AssignDispid(type_.functions, function);
    detail::ValidateFunction(type_, function);
    type_.functions.push_back(std::move(function));
    return *this;
  }

  TypeDecl type_;
  std::wstring helpPrefix_;
};

class LibraryBuilder {
 public:
  LibraryBuilder(const wchar_t* name, const GUID& libid, WORD major, WORD minor, LCID lcid = 0) {
    library_.name = name;
    library_.libid = libid;
    library_.majorVersion = major;
    library_.minorVersion = minor;
    library_.lcid = lcid;
  }
  LibraryBuilder& Help(const wchar_t* text) {
    library_.helpString = text;
    return *this;
  }
  // The platform the library is declared for (default: the one of this build).
  LibraryBuilder& SysKind(SYSKIND syskind) {
    library_.syskind = syskind;
    return *this;
  }
  LibraryBuilder& Add(TypeDecl type) {
    library_.types.push_back(std::move(type));
    return *this;
  }
  // A creatable class; the first interface is its default.
  LibraryBuilder& AddCoClass(const wchar_t* name, const GUID& clsid,
                             std::initializer_list<GUID> interfaces) {
    TypeDecl type;
    type.kind = TKIND_COCLASS;
    type.name = name;
    type.guid = clsid;
    type.typeFlags = TYPEFLAG_FCANCREATE;
    type.interfaces.assign(interfaces.begin(), interfaces.end());
    library_.types.push_back(std::move(type));
    return *this;
  }
  LibraryDecl Build() const { return library_; }

 private:
  LibraryDecl library_;
};

}  // namespace winlayer::typelib

// Exports the module's library data (the stand-in for its TYPELIB resource).
#define WINLAYER_EXPORT_TYPE_LIBRARY(function)                                              \
  extern "C" __attribute__((visibility("default"))) const ::winlayer::typelib::LibraryDecl* \
  WinlayerTypeLibrary() {                                                                   \
    return &function();                                                                     \
  }
