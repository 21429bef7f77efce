// ZelCtl as its clients meet it: registered in a private root, created through COM, its
// type library describing all 66 methods, its module counting objects.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "temp_root.h"
#include "typelib_test_util.h"
#include "winlayer/objbase.h"
#include "winlayer/oleauto.h"
#include "winlayer/typelib.h"
#include "zelctl_library.h"

namespace zelctltest {
namespace {

using typelibtest::ComPtr;
using typelibtest::Text;

// The methods of the interface in order, their parameters as "name:TYPE"; the result is
// "out name:TYPE", an in-and-out parameter "inout name:TYPE".
struct MethodRow {
  const wchar_t* name;
  // Expected parameter descriptions in declaration order, the result last.
  std::vector<std::wstring> params;
};
// Index i of this table is method i: its DISPID must be i + 1 and its vtable slot 7 + i, so
// Zel_Enum is DISPID 1, Zel_Update 54 and Zel_Set_DATA_LIC 59; inserting or reordering a row
// shifts every later expectation.
const std::vector<MethodRow> kMethods = {
    {L"Zel_Enum", {L"out pRetCount:UINT"}},
    {L"Zel_Open", {L"index:UINT", L"out pRetVal:UINT"}},
    {L"Zel_Close", {L"handle:UINT", L"out pRetVal:UINT"}},
    {L"Zel_VerifyPIN", {L"handle:UINT", L"uiFlag:UINT", L"bdPin:BSTR", L"out pRetVal:UINT"}},
    {L"Zel_ResetState", {L"handle:UINT", L"out pRetVal:UINT"}},
    {L"Zel_GenRandom", {L"handle:UINT", L"uiLen:UINT", L"out retRandom:BSTR"}},
    {L"Zel_LEDControl", {L"handle:UINT", L"uiFlag:UINT", L"out pRetVal:UINT"}},
    {L"Zel_SwitchProtocol", {L"handle:UINT", L"uiFlag:UINT", L"out pRetVal:UINT"}},
    {L"Zel_CreateFile",
     {L"handle:UINT", L"uiType:UINT", L"wFileID:USHORT", L"bsAttrBuffer:BSTR",
      L"out pRetVal:UINT"}},
    {L"Zel_WriteFile",
     {L"handle:UINT", L"uiFileType:UINT", L"wFileID:USHORT", L"wOffset:USHORT", L"bsInData:BSTR",
      L"out pRetVal:UINT"}},
    {L"Zel_ReadFile",
     {L"handle:UINT", L"wFileID:USHORT", L"wOffset:USHORT", L"uiLen:UINT", L"out bsOutData:BSTR"}},
    {L"Zel_DownloadExeFile",
     {L"handle:UINT", L"uiCount:UINT", L"bsExeFileInfoBuffer:BSTR", L"out pRetVal:UINT"}},
    {L"Zel_RunExeFile",
     {L"handle:UINT", L"wFileID:USHORT", L"inout bsInOutData:BSTR", L"wInOutDatalen:USHORT",
      L"wInOutLen:USHORT", L"out pRetVal:UINT"}},
    {L"Zel_DeleteFile",
     {L"handle:UINT", L"uiFileType:UINT", L"wFileID:USHORT", L"out pRetVal:UINT"}},
    {L"Zel_WriteData", {L"handle:UINT", L"uiOffset:UINT", L"bsData:BSTR", L"out pRetVal:UINT"}},
    {L"Zel_ReadData", {L"handle:UINT", L"uiOffset:UINT", L"uiLen:UINT", L"out bsData:BSTR"}},
    {L"Zel_WriteShareMemory", {L"handle:UINT", L"bsData:BSTR", L"out pRetVal:UINT"}},
    {L"Zel_ReadShareMemory", {L"handle:UINT", L"out bsData:BSTR"}},
    {L"Zel_GenUniqueKey",
     {L"handle:UINT", L"uiSeedLen:UINT", L"bsSeed:BSTR", L"out bsPIDAdminPIN:BSTR"}},
    {L"Zel_ChangePIN",
     {L"handle:UINT", L"uiFlag:UINT", L"sOldPIN:BSTR", L"sNewPIN:BSTR", L"uiTryCount:UINT",
      L"out pRetVal:UINT"}},
    {L"Zel_ResetUserPIN", {L"handle:UINT", L"sAdminPIN:BSTR", L"out pRetVal:UINT"}},
    {L"Zel_SetUserID", {L"handle:UINT", L"dwUserID:ULONG", L"out pRetVal:UINT"}},
    {L"Zel_GetDeadline", {L"handle:UINT", L"out uiTime:ULONG"}},
    {L"Zel_SetDeadline", {L"handle:UINT", L"uiTime:ULONG", L"out pRetVal:UINT"}},
    {L"Zel_GetUTCTime", {L"handle:UINT", L"out dwUTCTime:ULONG"}},
    {L"Zel_RFS", {L"handle:UINT", L"out pRetVal:UINT"}},
    {L"Zel_RsaGenPubPriKey", {L"handle:UINT", L"wFileID:USHORT", L"out pRetVal:UINT"}},
    {L"Zel_EccGenPubPriKey", {L"handle:UINT", L"wFileID:USHORT", L"out pRetVal:UINT"}},
    {L"Zel_Sm2GenPubPriKey", {L"handle:UINT", L"wFileID:USHORT", L"out pRetVal:UINT"}},
    {L"Zel_ReadRsaPri", {L"out PriOutData:BSTR"}},
    {L"Zel_ReadRsaPub", {L"out PubOutData:BSTR"}},
    {L"Zel_ReadEccPri", {L"out PriOutData:BSTR"}},
    {L"Zel_ReadEccPub", {L"out PubOutData:BSTR"}},
    {L"Zel_ReadSm2Pri", {L"out PriOutData:BSTR"}},
    {L"Zel_ReadSm2Pub", {L"out PubOutData:BSTR"}},
    {L"Zel_RsaPri",
     {L"handle:UINT", L"wFileID:USHORT", L"wFileSize:USHORT", L"uiFlag:UINT", L"bsInData:BSTR",
      L"out bsOutData:BSTR"}},
    {L"Zel_RsaPub",
     {L"handle:UINT", L"wFileSize:USHORT", L"uiFlag:UINT", L"bsPubKey:BSTR", L"uiPubKeyLen:UINT",
      L"bsInData:BSTR", L"out bsOutData:BSTR"}},
    {L"Zel_EccSign", {L"handle:UINT", L"wFileID:USHORT", L"bsHash:BSTR", L"out bsOutResult:BSTR"}},
    {L"Zel_EccVerify",
     {L"handle:UINT", L"bsPubKey:BSTR", L"uiPubKeyLen:UINT", L"bsHash:BSTR", L"bsSign:BSTR",
      L"out pRetVal:UINT"}},
    {L"Zel_Sm2Sign", {L"handle:UINT", L"wFileID:USHORT", L"bsHash:BSTR", L"out bsOutResult:BSTR"}},
    {L"Zel_Sm2Verify",
     {L"handle:UINT", L"bsPubKey:BSTR", L"uiPubKeyLen:UINT", L"bsHash:BSTR", L"bsSign:BSTR",
      L"out pRetVal:UINT"}},
    {L"Zel_TDES",
     {L"handle:UINT", L"wFileID:USHORT", L"uiFlag:UINT", L"bsInData:BSTR", L"out bsOutData:BSTR"}},
    {L"Zel_SM4",
     {L"handle:UINT", L"wFileID:USHORT", L"uiFlag:UINT", L"bsInData:BSTR", L"out bsOutData:BSTR"}},
    {L"Zel_HASH", {L"handle:UINT", L"uiFlag:UINT", L"bsInData:BSTR", L"out bsHash:BSTR"}},
    {L"Zel_Seed", {L"handle:UINT", L"uiSeedLen:UINT", L"bsSeed:BSTR", L"out bsOutData:BSTR"}},
    {L"Zel_LimitSeedCount", {L"handle:UINT", L"uiCount:UINT", L"out pRetVal:UINT"}},
    {L"Zel_GenMotherKey",
     {L"handle:UINT", L"uiSeedLen:UINT", L"bsSeedForPID:BSTR", L"bsUserPIN:BSTR",
      L"bUserTryCount:BYTE", L"bAdminTryCount:BYTE", L"bsUpdateRSAPriKey:BSTR",
      L"uiStartUserID:UINT", L"uiCount:UINT", L"out pRetVal:UINT"}},
    {L"Zel_RequestInit", {L"handle:UINT", L"out bsRequest:BSTR"}},
    {L"Zel_GetInitDataFromMother", {L"handle:UINT", L"bsRequest:BSTR", L"out bsInitData:BSTR"}},
    {L"Zel_InitSon", {L"handle:UINT", L"bsInitData:BSTR", L"out pRetVal:UINT"}},
    {L"Zel_SetUpdatePriKey", {L"handle:UINT", L"bsPrikey:BSTR", L"out pRetVal:UINT"}},
    {L"Zel_MakeUpdatePacket",
     {L"handle:UINT", L"bsHID:BSTR", L"uiFunc:UINT", L"uiFileType:UINT", L"wFileID:USHORT",
      L"uiOffset:UINT", L"bsBuffer:BSTR", L"bsUpRSAPubKey:BSTR", L"DataLen:UINT",
      L"out bsOutData:BSTR"}},
    {L"Zel_MakeUpdatePacketFromMother",
     {L"handle:UINT", L"bsHID:BSTR", L"uiFunc:UINT", L"uiFileType:UINT", L"wFileID:USHORT",
      L"uiOffset:UINT", L"bsBuffer:BSTR", L"DataLen:UINT", L"out bsOutData:BSTR"}},
    {L"Zel_Update", {L"handle:UINT", L"bsUpdateData:BSTR", L"out pRetVal:UINT"}},
    {L"Zel_Set_DATA_FILE_ATTR",
     {L"uiSize:UINT", L"wReadPriv:USHORT", L"wWritePriv:USHORT", L"out bsOutBuffer:BSTR"}},
    {L"Zel_Set_PRIKEY_FILE_ATTR",
     {L"wType:USHORT", L"wSize:USHORT", L"uiCount:UINT", L"bPriv:BYTE", L"bIsDecOnRAM:BYTE",
      L"bIsReset:BYTE", L"out bsOutBuffer:BSTR"}},
    {L"Zel_Set_KEY_FILE_ATTR", {L"uiSize:UINT", L"uiPrivEnc:UINT", L"out bsOutBuffer:BSTR"}},
    {L"Zel_Set_EXE_FILE_ATTR", {L"wFileLen:USHORT", L"wPrivExe:USHORT", L"out bsOutBuffer:BSTR"}},
    {L"Zel_Set_DATA_LIC", {L"wReadPriv:USHORT", L"wWritePriv:USHORT", L"out bsOutBuffer:BSTR"}},
    {L"Zel_Set_PRIKEY_LIC",
     {L"uiCount:UINT", L"bPriv:BYTE", L"bIsDecOnRAM:BYTE", L"bIsReset:BYTE",
      L"out bsOutBuffer:BSTR"}},
    {L"Zel_Set_KEY_LIC", {L"uiPrivEnc:UINT", L"out bsOutBuffer:BSTR"}},
    {L"Zel_Set_EXE_LIC", {L"wPrivExe:USHORT", L"out bsOutBuffer:BSTR"}},
    {L"Zel_Set_EXE_FILE_INFO",
     {L"bsInBuffer:BSTR", L"wFileSize:USHORT", L"wFileID:USHORT", L"bCallLimit:BYTE",
      L"bsFileData:BSTR", L"uiFileDataLen:UINT", L"out bsOutBuffer:BSTR"}},
    {L"Zel_Clear_EXE_FILE_INFO", {L"bsInBuffer:BSTR", L"out pRetVal:UINT"}},
    {L"Zel_GetDongleInfo", {L"uiNum:UINT", L"uiIndex:UINT", L"out bDongleInfo:BSTR"}},
    {L"Zel_ReadRunExeFileData", {L"out ExeOutData:BSTR"}},
};

// Names the VARTYPEs the interface uses; any other shows as "vt" and its number, e.g. VT_I4 as
// "vt3", so an unexpected type fails the comparison readably.
std::wstring TypeName(VARTYPE vt) {
  switch (vt) {
    case VT_UINT:
      return L"UINT";
    case VT_UI4:
      return L"ULONG";
    case VT_UI2:
      return L"USHORT";
    case VT_UI1:
      return L"BYTE";
    case VT_BSTR:
      return L"BSTR";
    default:
      return L"vt" + std::to_wstring(vt);
  }
}

// One parameter of the interface view in the table's notation; by-reference is shown as
// "*" unless it is the result or an in-and-out parameter, which must be by reference.
std::wstring Describe(const std::wstring& name, const ELEMDESC& elem) {
  const USHORT flags = elem.paramdesc.wParamFlags;
  const bool byRef = elem.tdesc.vt == VT_PTR;
  // A by-reference parameter is a VT_PTR, and the type named is the one it points to.
  const VARTYPE vt = byRef ? elem.tdesc.lptdesc->vt : elem.tdesc.vt;
  std::wstring prefix;
  // A result needs exactly FOUT and FRETVAL and an in-and-out exactly FIN and FOUT; extra flags
  // such as FOPT fall to the last case.
  if (flags == (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL) && byRef)
    prefix = L"out ";
  else if (flags == (PARAMFLAG_FIN | PARAMFLAG_FOUT) && byRef)
    prefix = L"inout ";
  else if (flags != PARAMFLAG_FIN || byRef)
    prefix = L"flags" + std::to_wstring(flags) + (byRef ? L"* " : L" ");
  // Any other pattern carries its flags as a number, e.g. a plain out pointer reads "flags2*
  // name:UINT"; only a by-value input gets no prefix.
  return prefix + name + L":" + TypeName(vt);
}

class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.loaded());
    // gtest makes a new fixture per test, so each test registers the class again into its own
    // fresh root.
    ASSERT_EQ(library_.Register(), S_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  // Declared before library_, so the private root exists before the library is loaded and is torn
  // down only after it.
  testsupport::ScopedPlatformRoot root_;
  ZelCtlLibrary library_;
};

TEST_F(InterfaceTest, EveryMethodHasItsNameDispidAndParameters) {
  ComPtr<ITypeLib> typeLib;
  ASSERT_EQ(LoadTypeLib(ZelCtlPathW().c_str(), typeLib.Put()), S_OK);
  ComPtr<ITypeInfo> dispatch;
  // Looking up a dual interface by GUID yields its dispatch view; the methods are read from the
  // vtable interface fetched below.
  ASSERT_EQ(typeLib->GetTypeInfoOfGuid(IID_IQuorinZelInterface, dispatch.Put()), S_OK);
  HREFTYPE ref = 0;
  // On a dual interface's dispatch type info, index -1 asks for the paired vtable interface; the
  // TKIND_INTERFACE check below confirms the switch.
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(UINT(-1), &ref), S_OK);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(dispatch->GetRefTypeInfo(ref, info.Put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  // Masked so that only these three flags are required and any others are ignored.
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION),
            TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION);
  // Exact count: a method added to the library without a row here fails, as does a row with no
  // method.
  ASSERT_EQ(attr->cFuncs, kMethods.size());
  info->ReleaseTypeAttr(attr);

  for (UINT index = 0; index < kMethods.size(); ++index) {
    const MethodRow& row = kMethods[index];
    // The wide name is narrowed by taking each wchar_t as one char, enough for these ASCII names.
    SCOPED_TRACE(std::string(row.name, row.name + wcslen(row.name)));
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(index, &desc), S_OK);
    // DISPIDs run from 1 in table order; index 0 is Zel_Enum with DISPID 1.
    EXPECT_EQ(desc->memid, MEMBERID(index + 1));
    EXPECT_EQ(desc->invkind, INVOKE_FUNC);
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_HRESULT);
    // The first seven slots are IUnknown's three and IDispatch's four, so index 0 sits at 7
    // pointers: 56 bytes with 8-byte pointers.
    EXPECT_EQ(desc->oVft, SHORT((7 + index) * sizeof(void*)));
    // GetNames returns the method's name followed by its parameters' names, hence one slot more
    // than cParams; unused slots stay null.
    std::vector<BSTR> names(desc->cParams + 1u, nullptr);
    UINT count = 0;
    ASSERT_EQ(info->GetNames(desc->memid, names.data(), UINT(names.size()), &count), S_OK);
    EXPECT_EQ(Text(names[0]), row.name);
    std::vector<std::wstring> params;
    // A parameter GetNames gave no name for is shown as "?", so the row comparison reports it
    // instead of reading past count.
    for (SHORT i = 0; i < desc->cParams; ++i)
      params.push_back(
          Describe(i + 1u < count ? Text(names[i + 1]) : L"?", desc->lprgelemdescParam[i]));
    EXPECT_EQ(params, row.params);
    // Every slot is freed, including null ones, which SysFreeString accepts.
    for (BSTR name : names) SysFreeString(name);
    BSTR doc = nullptr;
    ASSERT_EQ(info->GetDocumentation(desc->memid, nullptr, &doc, nullptr, nullptr), S_OK);
    // Each method's doc string is "method " plus its name, e.g. "method Zel_Enum".
    EXPECT_EQ(Text(doc), std::wstring(L"method ") + row.name);
    SysFreeString(doc);
    info->ReleaseFuncDesc(desc);
  }
}

TEST_F(InterfaceTest, TheLibraryTheInterfaceAndTheClassCarryNoHelpStrings) {
  ComPtr<ITypeLib> typeLib;
  ASSERT_EQ(LoadTypeLib(ZelCtlPathW().c_str(), typeLib.Put()), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(typeLib->GetLibAttr(&attr), S_OK);
  // Library identity: its LIBID, locale 0x0409 (US English), Win32 and version 1.0.
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_ZelCtlLib));
  EXPECT_EQ(attr->lcid, 0x0409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  typeLib->ReleaseTLibAttr(attr);
  // Exactly two type infos: the interface and the class.
  ASSERT_EQ(typeLib->GetTypeInfoCount(), 2u);
  const wchar_t* names[] = {L"ZelCtlLib", L"IQuorinZelInterface", L"QuorinZelInterface"};
  // Index -1 asks GetDocumentation about the library itself, so names is indexed one ahead: -1
  // gives ZelCtlLib, 0 the interface, 1 the class.
  for (INT index = -1; index < 2; ++index) {
    BSTR name = nullptr, doc = nullptr;
    ASSERT_EQ(typeLib->GetDocumentation(index, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), names[index + 1]);
    EXPECT_EQ(Text(doc), L"") << index;
    SysFreeString(name);
    SysFreeString(doc);
  }
  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(typeLib->GetTypeInfoOfGuid(CLSID_QuorinZelInterface, coclass.Put()), S_OK);
  TYPEATTR* typeAttr = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&typeAttr), S_OK);
  EXPECT_EQ(typeAttr->typekind, TKIND_COCLASS);
  // FCANCREATE marks the class as one clients may create.
  EXPECT_TRUE(typeAttr->wTypeFlags & TYPEFLAG_FCANCREATE);
  coclass->ReleaseTypeAttr(typeAttr);
}

TEST_F(InterfaceTest, NamesFindTheirDispidsOnACreatedObject) {
  ComPtr<IDispatch> object;
  ASSERT_EQ(CoCreateInstance(CLSID_QuorinZelInterface, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             object.PutVoid()),
            S_OK);
  struct Case {
    const wchar_t* name;
    DISPID id;
  };
  // The first and last methods and two neighbours from the middle; each id is the table position
  // plus one.
  const Case cases[] = {{L"Zel_Enum", 1},
                        {L"Zel_ReadRunExeFileData", 66},
                        {L"Zel_Update", 54},
                        {L"Zel_Set_DATA_FILE_ATTR", 55}};
  for (const auto& c : cases) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    DISPID id = 0;
    // One name, no parameter names, locale 0: only the method's own DISPID comes back.
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, c.id);
  }
  ComPtr<IUnknown> typed;
  // The same object also answers for its typed interface, not only IDispatch.
  EXPECT_EQ(object->QueryInterface(IID_IQuorinZelInterface, typed.PutVoid()), S_OK);
}

TEST_F(InterfaceTest, CallsThroughDispatchReachTheMethods) {
  ComPtr<IDispatch> object;
  ASSERT_EQ(CoCreateInstance(CLSID_QuorinZelInterface, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             object.PutVoid()),
            S_OK);
  // Arguments stand in reverse order.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  // rgvarg holds the last argument first: args[1] = 1 is the first parameter and args[0] = 2 the
  // second.
  args[1].vt = VT_I4;
  args[1].lVal = 1;
  args[0].vt = VT_I4;
  args[0].lVal = 2;
  // Two positional arguments and no named ones.
  DISPPARAMS params{args, nullptr, 2, 0};
  testsupport::Var result;
  // DISPID 59 is Zel_Set_DATA_LIC; the table types its parameters USHORT while VT_I4 is passed, so
  // success also shows Invoke converting them.
  ASSERT_EQ(object->Invoke(59, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Text(result.bstrVal), L"AQACAA==");  // Zel_Set_DATA_LIC(1, 2)
}

TEST_F(InterfaceTest, TheModuleStaysWhileAnObjectLivesAndServesOnlyItsClass) {
  // The module may unload only while no object it created is alive.
  EXPECT_EQ(library_.CanUnloadNow(), S_OK);
  ComPtr<IUnknown> object;
  ASSERT_EQ(library_.Create(IID_IUnknown, object.PutVoid()), S_OK);
  EXPECT_EQ(library_.CanUnloadNow(), S_FALSE);
  object.Reset();
  EXPECT_EQ(library_.CanUnloadNow(), S_OK);

  // Preset to a non-null value so the check below shows the failing call cleared it.
  void* factory = reinterpret_cast<void*>(1);
  // The interface's IID passed where a class ID belongs must be refused.
  EXPECT_EQ(library_.GetClassObject(IID_IQuorinZelInterface, IID_IClassFactory, &factory),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
  // A null out pointer is refused with E_POINTER.
  EXPECT_EQ(library_.GetClassObject(CLSID_QuorinZelInterface, IID_IClassFactory, nullptr),
            E_POINTER);
}

// A controlling object that hands every query to the aggregated ZelCtl object.
class Outer : public IUnknown {
 public:
  // Answers IUnknown itself, keeping the outer object's identity; every other interface comes from
  // the inner object.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ULONG(++refs); }
  // Counts only: the object lives on the stack, so reaching zero frees nothing.
  ULONG Release() override { return ULONG(--refs); }
  IUnknown* inner = nullptr;
  // Starts at 1 for the test's own reference to the stack object.
  long refs = 1;
};

TEST_F(InterfaceTest, AnAggregatedObjectAnswersThroughItsOuterObject) {
  Outer outer;
  // The outer object is passed as the controlling unknown and only IUnknown is asked for, as
  // aggregation requires; inner receives the inner object's own IUnknown, which does not delegate.
  ASSERT_EQ(library_.Create(IID_IUnknown, reinterpret_cast<void**>(&outer.inner), &outer), S_OK);
  ASSERT_NE(outer.inner, nullptr);
  EXPECT_EQ(library_.CanUnloadNow(), S_FALSE);
  {
    ComPtr<IDispatch> dispatch;
    // Goes through Outer::QueryInterface, which hands IDispatch to the inner object.
    ASSERT_EQ(outer.QueryInterface(IID_IDispatch, dispatch.PutVoid()), S_OK);
    EXPECT_EQ(outer.refs, 2);  // the inner object's interfaces count on the outer object
    ComPtr<IUnknown> back;
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, back.PutVoid()), S_OK);
    // COM identity: asking any of its interfaces for IUnknown gives the outer object.
    EXPECT_EQ(back.get(), static_cast<IUnknown*>(&outer));
  }
  // Both ComPtrs released their references to the outer object at the end of the block.
  EXPECT_EQ(outer.refs, 1);
  // Releasing the inner object's own IUnknown ends it, after which the module can unload.
  outer.inner->Release();
  EXPECT_EQ(library_.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace zelctltest
