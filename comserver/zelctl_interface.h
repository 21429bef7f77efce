// IQuorinZelInterface, the automation interface of ZelCtl, declared once.
//
// Each list entry gives a method's name, its C++ parameters and its type-library parameters
// (name, VARTYPE, direction); the interface's vtable, the class's overrides and the type
// library all come from these lists, in this order, so DISPIDs run from 1 to 66. UINT and
// ULONG are one C++ type here, so every parameter names its VARTYPE.
//
// Conventions of every method: HRESULT S_OK, also when the key operation fails (the device
// status travels in the result); E_OUTOFMEMORY when the method's own buffer cannot be had.
// Texts are BSTRs the caller owns; a null BSTR argument reads as the empty text.
#pragma once

#include "winlayer/oaidl.h"
#include "zelctl_ids.h"

// Keys: enumeration, opening, PINs, files, data, executables, clock, random numbers, key pairs.
#define ZELCTL_DEVICE_METHODS(X)                                                                   \
  X(Zel_Enum, (UINT * pRetCount), Retval<VT_UINT>(L"pRetCount"))                                   \
  X(Zel_Open, (UINT index, UINT * pRetVal), In<VT_UINT>(L"index"), Retval<VT_UINT>(L"pRetVal"))    \
  X(Zel_Close, (UINT handle, UINT * pRetVal), In<VT_UINT>(L"handle"), Retval<VT_UINT>(L"pRetVal")) \
  X(Zel_VerifyPIN, (UINT handle, UINT uiFlag, BSTR bdPin, UINT * pRetVal), In<VT_UINT>(L"handle"), \
    In<VT_UINT>(L"uiFlag"), In<VT_BSTR>(L"bdPin"), Retval<VT_UINT>(L"pRetVal"))                    \
  X(Zel_ResetState, (UINT handle, UINT * pRetVal), In<VT_UINT>(L"handle"),                         \
    Retval<VT_UINT>(L"pRetVal"))                                                                   \
  X(Zel_GenRandom, (UINT handle, UINT uiLen, BSTR * retRandom), In<VT_UINT>(L"handle"),            \
    In<VT_UINT>(L"uiLen"), Retval<VT_BSTR>(L"retRandom"))                                          \
  X(Zel_LEDControl, (UINT handle, UINT uiFlag, UINT * pRetVal), In<VT_UINT>(L"handle"),            \
    In<VT_UINT>(L"uiFlag"), Retval<VT_UINT>(L"pRetVal"))                                           \
  X(Zel_SwitchProtocol, (UINT handle, UINT uiFlag, UINT * pRetVal), In<VT_UINT>(L"handle"),        \
    In<VT_UINT>(L"uiFlag"), Retval<VT_UINT>(L"pRetVal"))                                           \
  X(Zel_CreateFile, (UINT handle, UINT uiType, USHORT wFileID, BSTR bsAttrBuffer, UINT * pRetVal), \
    In<VT_UINT>(L"handle"), In<VT_UINT>(L"uiType"), In<VT_UI2>(L"wFileID"),                        \
    In<VT_BSTR>(L"bsAttrBuffer"), Retval<VT_UINT>(L"pRetVal"))                                     \
  X(Zel_WriteFile,                                                                                 \
    (UINT handle, UINT uiFileType, USHORT wFileID, USHORT wOffset, BSTR bsInData, UINT * pRetVal), \
    In<VT_UINT>(L"handle"), In<VT_UINT>(L"uiFileType"), In<VT_UI2>(L"wFileID"),                    \
    In<VT_UI2>(L"wOffset"), In<VT_BSTR>(L"bsInData"), Retval<VT_UINT>(L"pRetVal"))                 \
  X(Zel_ReadFile, (UINT handle, USHORT wFileID, USHORT wOffset, UINT uiLen, BSTR * bsOutData),     \
    In<VT_UINT>(L"handle"), In<VT_UI2>(L"wFileID"), In<VT_UI2>(L"wOffset"), In<VT_UINT>(L"uiLen"), \
    Retval<VT_BSTR>(L"bsOutData"))                                                                 \
  X(Zel_DownloadExeFile, (UINT handle, UINT uiCount, BSTR bsExeFileInfoBuffer, UINT * pRetVal),    \
    In<VT_UINT>(L"handle"), In<VT_UINT>(L"uiCount"), In<VT_BSTR>(L"bsExeFileInfoBuffer"),          \
    Retval<VT_UINT>(L"pRetVal"))                                                                   \
  X(Zel_RunExeFile,                                                                                \
    (UINT handle, USHORT wFileID, BSTR * bsInOutData, USHORT wInOutDatalen, USHORT wInOutLen,      \
     UINT * pRetVal),                                                                              \
    In<VT_UINT>(L"handle"), In<VT_UI2>(L"wFileID"), InOut<VT_BSTR>(L"bsInOutData"),                \
    In<VT_UI2>(L"wInOutDatalen"), In<VT_UI2>(L"wInOutLen"), Retval<VT_UINT>(L"pRetVal"))           \
  X(Zel_DeleteFile, (UINT handle, UINT uiFileType, USHORT wFileID, UINT * pRetVal),                \
    In<VT_UINT>(L"handle"), In<VT_UINT>(L"uiFileType"), In<VT_UI2>(L"wFileID"),                    \
    Retval<VT_UINT>(L"pRetVal"))                                                                   \
  X(Zel_WriteData, (UINT handle, UINT uiOffset, BSTR bsData, UINT * pRetVal),                      \
    In<VT_UINT>(L"handle"), In<VT_UINT>(L"uiOffset"), In<VT_BSTR>(L"bsData"),                      \
    Retval<VT_UINT>(L"pRetVal"))                                                                   \
  X(Zel_ReadData, (UINT handle, UINT uiOffset, UINT uiLen, BSTR * bsData), In<VT_UINT>(L"handle"), \
    In<VT_UINT>(L"uiOffset"), In<VT_UINT>(L"uiLen"), Retval<VT_BSTR>(L"bsData"))                   \
  X(Zel_WriteShareMemory, (UINT handle, BSTR bsData, UINT * pRetVal), In<VT_UINT>(L"handle"),      \
    In<VT_BSTR>(L"bsData"), Retval<VT_UINT>(L"pRetVal"))                                           \
  X(Zel_ReadShareMemory, (UINT handle, BSTR * bsData), In<VT_UINT>(L"handle"),                     \
    Retval<VT_BSTR>(L"bsData"))                                                                    \
  X(Zel_GenUniqueKey, (UINT handle, UINT uiSeedLen, BSTR bsSeed, BSTR * bsPIDAdminPIN),            \
    In<VT_UINT>(L"handle"), In<VT_UINT>(L"uiSeedLen"), In<VT_BSTR>(L"bsSeed"),                     \
    Retval<VT_BSTR>(L"bsPIDAdminPIN"))                                                             \
  X(Zel_ChangePIN,                                                                                 \
    (UINT handle, UINT uiFlag, BSTR sOldPIN, BSTR sNewPIN, UINT uiTryCount, UINT * pRetVal),       \
    In<VT_UINT>(L"handle"), In<VT_UINT>(L"uiFlag"), In<VT_BSTR>(L"sOldPIN"),                       \
    In<VT_BSTR>(L"sNewPIN"), In<VT_UINT>(L"uiTryCount"), Retval<VT_UINT>(L"pRetVal"))              \
  X(Zel_ResetUserPIN, (UINT handle, BSTR sAdminPIN, UINT * pRetVal), In<VT_UINT>(L"handle"),       \
    In<VT_BSTR>(L"sAdminPIN"), Retval<VT_UINT>(L"pRetVal"))                                        \
  X(Zel_SetUserID, (UINT handle, ULONG dwUserID, UINT * pRetVal), In<VT_UINT>(L"handle"),          \
    In<VT_UI4>(L"dwUserID"), Retval<VT_UINT>(L"pRetVal"))                                          \
  X(Zel_GetDeadline, (UINT handle, ULONG * uiTime), In<VT_UINT>(L"handle"),                        \
    Retval<VT_UI4>(L"uiTime"))                                                                     \
  X(Zel_SetDeadline, (UINT handle, ULONG uiTime, UINT * pRetVal), In<VT_UINT>(L"handle"),          \
    In<VT_UI4>(L"uiTime"), Retval<VT_UINT>(L"pRetVal"))                                            \
  X(Zel_GetUTCTime, (UINT handle, ULONG * dwUTCTime), In<VT_UINT>(L"handle"),                      \
    Retval<VT_UI4>(L"dwUTCTime"))                                                                  \
  X(Zel_RFS, (UINT handle, UINT * pRetVal), In<VT_UINT>(L"handle"), Retval<VT_UINT>(L"pRetVal"))   \
  X(Zel_RsaGenPubPriKey, (UINT handle, USHORT wFileID, UINT * pRetVal), In<VT_UINT>(L"handle"),    \
    In<VT_UI2>(L"wFileID"), Retval<VT_UINT>(L"pRetVal"))                                           \
  X(Zel_EccGenPubPriKey, (UINT handle, USHORT wFileID, UINT * pRetVal), In<VT_UINT>(L"handle"),    \
    In<VT_UI2>(L"wFileID"), Retval<VT_UINT>(L"pRetVal"))                                           \
  X(Zel_Sm2GenPubPriKey, (UINT handle, USHORT wFileID, UINT * pRetVal), In<VT_UINT>(L"handle"),    \
    In<VT_UI2>(L"wFileID"), Retval<VT_UINT>(L"pRetVal"))                                           \
  X(Zel_ReadRsaPri, (BSTR * PriOutData), Retval<VT_BSTR>(L"PriOutData"))                           \
  X(Zel_ReadRsaPub, (BSTR * PubOutData), Retval<VT_BSTR>(L"PubOutData"))                           \
  X(Zel_ReadEccPri, (BSTR * PriOutData), Retval<VT_BSTR>(L"PriOutData"))                           \
  X(Zel_ReadEccPub, (BSTR * PubOutData), Retval<VT_BSTR>(L"PubOutData"))                           \
  X(Zel_ReadSm2Pri, (BSTR * PriOutData), Retval<VT_BSTR>(L"PriOutData"))                           \
  X(Zel_ReadSm2Pub, (BSTR * PubOutData), Retval<VT_BSTR>(L"PubOutData"))

// RSA, ECC and SM2 operations, ciphers, hashes, seeds, mother and son keys, update packets.
#define ZELCTL_CRYPTO_METHODS(X)                                                                   \
  X(Zel_RsaPri,                                                                                    \
    (UINT handle, USHORT wFileID, USHORT wFileSize, UINT uiFlag, BSTR bsInData, BSTR * bsOutData), \
    In<VT_UINT>(L"handle"), In<VT_UI2>(L"wFileID"), In<VT_UI2>(L"wFileSize"),                      \
    In<VT_UINT>(L"uiFlag"), In<VT_BSTR>(L"bsInData"), Retval<VT_BSTR>(L"bsOutData"))               \
  X(Zel_RsaPub,                                                                                    \
    (UINT handle, USHORT wFileSize, UINT uiFlag, BSTR bsPubKey, UINT uiPubKeyLen, BSTR bsInData,   \
     BSTR * bsOutData),                                                                            \
    In<VT_UINT>(L"handle"), In<VT_UI2>(L"wFileSize"), In<VT_UINT>(L"uiFlag"),                      \
    In<VT_BSTR>(L"bsPubKey"), In<VT_UINT>(L"uiPubKeyLen"), In<VT_BSTR>(L"bsInData"),               \
    Retval<VT_BSTR>(L"bsOutData"))                                                                 \
  X(Zel_EccSign, (UINT handle, USHORT wFileID, BSTR bsHash, BSTR * bsOutResult),                   \
    In<VT_UINT>(L"handle"), In<VT_UI2>(L"wFileID"), In<VT_BSTR>(L"bsHash"),                        \
    Retval<VT_BSTR>(L"bsOutResult"))                                                               \
  X(Zel_EccVerify,                                                                                 \
    (UINT handle, BSTR bsPubKey, UINT uiPubKeyLen, BSTR bsHash, BSTR bsSign, UINT * pRetVal),      \
    In<VT_UINT>(L"handle"), In<VT_BSTR>(L"bsPubKey"), In<VT_UINT>(L"uiPubKeyLen"),                 \
    In<VT_BSTR>(L"bsHash"), In<VT_BSTR>(L"bsSign"), Retval<VT_UINT>(L"pRetVal"))                   \
  X(Zel_Sm2Sign, (UINT handle, USHORT wFileID, BSTR bsHash, BSTR * bsOutResult),                   \
    In<VT_UINT>(L"handle"), In<VT_UI2>(L"wFileID"), In<VT_BSTR>(L"bsHash"),                        \
    Retval<VT_BSTR>(L"bsOutResult"))                                                               \
  X(Zel_Sm2Verify,                                                                                 \
    (UINT handle, BSTR bsPubKey, UINT uiPubKeyLen, BSTR bsHash, BSTR bsSign, UINT * pRetVal),      \
    In<VT_UINT>(L"handle"), In<VT_BSTR>(L"bsPubKey"), In<VT_UINT>(L"uiPubKeyLen"),                 \
    In<VT_BSTR>(L"bsHash"), In<VT_BSTR>(L"bsSign"), Retval<VT_UINT>(L"pRetVal"))                   \
  X(Zel_TDES, (UINT handle, USHORT wFileID, UINT uiFlag, BSTR bsInData, BSTR * bsOutData),         \
    In<VT_UINT>(L"handle"), In<VT_UI2>(L"wFileID"), In<VT_UINT>(L"uiFlag"),                        \
    In<VT_BSTR>(L"bsInData"), Retval<VT_BSTR>(L"bsOutData"))                                       \
  X(Zel_SM4, (UINT handle, USHORT wFileID, UINT uiFlag, BSTR bsInData, BSTR * bsOutData),          \
    In<VT_UINT>(L"handle"), In<VT_UI2>(L"wFileID"), In<VT_UINT>(L"uiFlag"),                        \
    In<VT_BSTR>(L"bsInData"), Retval<VT_BSTR>(L"bsOutData"))                                       \
  X(Zel_HASH, (UINT handle, UINT uiFlag, BSTR bsInData, BSTR * bsHash), In<VT_UINT>(L"handle"),    \
    In<VT_UINT>(L"uiFlag"), In<VT_BSTR>(L"bsInData"), Retval<VT_BSTR>(L"bsHash"))                  \
  X(Zel_Seed, (UINT handle, UINT uiSeedLen, BSTR bsSeed, BSTR * bsOutData),                        \
    In<VT_UINT>(L"handle"), In<VT_UINT>(L"uiSeedLen"), In<VT_BSTR>(L"bsSeed"),                     \
    Retval<VT_BSTR>(L"bsOutData"))                                                                 \
  X(Zel_LimitSeedCount, (UINT handle, UINT uiCount, UINT * pRetVal), In<VT_UINT>(L"handle"),       \
    In<VT_UINT>(L"uiCount"), Retval<VT_UINT>(L"pRetVal"))                                          \
  X(Zel_GenMotherKey,                                                                              \
    (UINT handle, UINT uiSeedLen, BSTR bsSeedForPID, BSTR bsUserPIN, BYTE bUserTryCount,           \
     BYTE bAdminTryCount, BSTR bsUpdateRSAPriKey, UINT uiStartUserID, UINT uiCount,                \
     UINT * pRetVal),                                                                              \
    In<VT_UINT>(L"handle"), In<VT_UINT>(L"uiSeedLen"), In<VT_BSTR>(L"bsSeedForPID"),               \
    In<VT_BSTR>(L"bsUserPIN"), In<VT_UI1>(L"bUserTryCount"), In<VT_UI1>(L"bAdminTryCount"),        \
    In<VT_BSTR>(L"bsUpdateRSAPriKey"), In<VT_UINT>(L"uiStartUserID"), In<VT_UINT>(L"uiCount"),     \
    Retval<VT_UINT>(L"pRetVal"))                                                                   \
  X(Zel_RequestInit, (UINT handle, BSTR * bsRequest), In<VT_UINT>(L"handle"),                      \
    Retval<VT_BSTR>(L"bsRequest"))                                                                 \
  X(Zel_GetInitDataFromMother, (UINT handle, BSTR bsRequest, BSTR * bsInitData),                   \
    In<VT_UINT>(L"handle"), In<VT_BSTR>(L"bsRequest"), Retval<VT_BSTR>(L"bsInitData"))             \
  X(Zel_InitSon, (UINT handle, BSTR bsInitData, UINT * pRetVal), In<VT_UINT>(L"handle"),           \
    In<VT_BSTR>(L"bsInitData"), Retval<VT_UINT>(L"pRetVal"))                                       \
  X(Zel_SetUpdatePriKey, (UINT handle, BSTR bsPrikey, UINT * pRetVal), In<VT_UINT>(L"handle"),     \
    In<VT_BSTR>(L"bsPrikey"), Retval<VT_UINT>(L"pRetVal"))                                         \
  X(Zel_MakeUpdatePacket,                                                                          \
    (UINT handle, BSTR bsHID, UINT uiFunc, UINT uiFileType, USHORT wFileID, UINT uiOffset,         \
     BSTR bsBuffer, BSTR bsUpRSAPubKey, UINT DataLen, BSTR * bsOutData),                           \
    In<VT_UINT>(L"handle"), In<VT_BSTR>(L"bsHID"), In<VT_UINT>(L"uiFunc"),                         \
    In<VT_UINT>(L"uiFileType"), In<VT_UI2>(L"wFileID"), In<VT_UINT>(L"uiOffset"),                  \
    In<VT_BSTR>(L"bsBuffer"), In<VT_BSTR>(L"bsUpRSAPubKey"), In<VT_UINT>(L"DataLen"),              \
    Retval<VT_BSTR>(L"bsOutData"))                                                                 \
  X(Zel_MakeUpdatePacketFromMother,                                                                \
    (UINT handle, BSTR bsHID, UINT uiFunc, UINT uiFileType, USHORT wFileID, UINT uiOffset,         \
     BSTR bsBuffer, UINT DataLen, BSTR * bsOutData),                                               \
    In<VT_UINT>(L"handle"), In<VT_BSTR>(L"bsHID"), In<VT_UINT>(L"uiFunc"),                         \
    In<VT_UINT>(L"uiFileType"), In<VT_UI2>(L"wFileID"), In<VT_UINT>(L"uiOffset"),                  \
    In<VT_BSTR>(L"bsBuffer"), In<VT_UINT>(L"DataLen"), Retval<VT_BSTR>(L"bsOutData"))              \
  X(Zel_Update, (UINT handle, BSTR bsUpdateData, UINT * pRetVal), In<VT_UINT>(L"handle"),          \
    In<VT_BSTR>(L"bsUpdateData"), Retval<VT_UINT>(L"pRetVal"))

// Record packing, the executable list, device information and run output: no key involved.
#define ZELCTL_RECORD_METHODS(X)                                                               \
  X(Zel_Set_DATA_FILE_ATTR,                                                                    \
    (UINT uiSize, USHORT wReadPriv, USHORT wWritePriv, BSTR * bsOutBuffer),                    \
    In<VT_UINT>(L"uiSize"), In<VT_UI2>(L"wReadPriv"), In<VT_UI2>(L"wWritePriv"),               \
    Retval<VT_BSTR>(L"bsOutBuffer"))                                                           \
  X(Zel_Set_PRIKEY_FILE_ATTR,                                                                  \
    (USHORT wType, USHORT wSize, UINT uiCount, BYTE bPriv, BYTE bIsDecOnRAM, BYTE bIsReset,    \
     BSTR * bsOutBuffer),                                                                      \
    In<VT_UI2>(L"wType"), In<VT_UI2>(L"wSize"), In<VT_UINT>(L"uiCount"), In<VT_UI1>(L"bPriv"), \
    In<VT_UI1>(L"bIsDecOnRAM"), In<VT_UI1>(L"bIsReset"), Retval<VT_BSTR>(L"bsOutBuffer"))      \
  X(Zel_Set_KEY_FILE_ATTR, (UINT uiSize, UINT uiPrivEnc, BSTR * bsOutBuffer),                  \
    In<VT_UINT>(L"uiSize"), In<VT_UINT>(L"uiPrivEnc"), Retval<VT_BSTR>(L"bsOutBuffer"))        \
  X(Zel_Set_EXE_FILE_ATTR, (USHORT wFileLen, USHORT wPrivExe, BSTR * bsOutBuffer),             \
    In<VT_UI2>(L"wFileLen"), In<VT_UI2>(L"wPrivExe"), Retval<VT_BSTR>(L"bsOutBuffer"))         \
  X(Zel_Set_DATA_LIC, (USHORT wReadPriv, USHORT wWritePriv, BSTR * bsOutBuffer),               \
    In<VT_UI2>(L"wReadPriv"), In<VT_UI2>(L"wWritePriv"), Retval<VT_BSTR>(L"bsOutBuffer"))      \
  X(Zel_Set_PRIKEY_LIC,                                                                        \
    (UINT uiCount, BYTE bPriv, BYTE bIsDecOnRAM, BYTE bIsReset, BSTR * bsOutBuffer),           \
    In<VT_UINT>(L"uiCount"), In<VT_UI1>(L"bPriv"), In<VT_UI1>(L"bIsDecOnRAM"),                 \
    In<VT_UI1>(L"bIsReset"), Retval<VT_BSTR>(L"bsOutBuffer"))                                  \
  X(Zel_Set_KEY_LIC, (UINT uiPrivEnc, BSTR * bsOutBuffer), In<VT_UINT>(L"uiPrivEnc"),          \
    Retval<VT_BSTR>(L"bsOutBuffer"))                                                           \
  X(Zel_Set_EXE_LIC, (USHORT wPrivExe, BSTR * bsOutBuffer), In<VT_UI2>(L"wPrivExe"),           \
    Retval<VT_BSTR>(L"bsOutBuffer"))                                                           \
  X(Zel_Set_EXE_FILE_INFO,                                                                     \
    (BSTR bsInBuffer, USHORT wFileSize, USHORT wFileID, BYTE bCallLimit, BSTR bsFileData,      \
     UINT uiFileDataLen, BSTR * bsOutBuffer),                                                  \
    In<VT_BSTR>(L"bsInBuffer"), In<VT_UI2>(L"wFileSize"), In<VT_UI2>(L"wFileID"),              \
    In<VT_UI1>(L"bCallLimit"), In<VT_BSTR>(L"bsFileData"), In<VT_UINT>(L"uiFileDataLen"),      \
    Retval<VT_BSTR>(L"bsOutBuffer"))                                                           \
  X(Zel_Clear_EXE_FILE_INFO, (BSTR bsInBuffer, UINT * pRetVal), In<VT_BSTR>(L"bsInBuffer"),    \
    Retval<VT_UINT>(L"pRetVal"))                                                               \
  X(Zel_GetDongleInfo, (UINT uiNum, UINT uiIndex, BSTR * bDongleInfo), In<VT_UINT>(L"uiNum"),  \
    In<VT_UINT>(L"uiIndex"), Retval<VT_BSTR>(L"bDongleInfo"))                                  \
  X(Zel_ReadRunExeFileData, (BSTR * ExeOutData), Retval<VT_BSTR>(L"ExeOutData"))

// Joins the three lists in the order device, crypto, record: 35, 19 and 12 methods. That order is
// the vtable order and the DISPID order, so Zel_Enum is 1, Zel_RsaPri 36, Zel_Set_DATA_FILE_ATTR
// 55 and Zel_ReadRunExeFileData 66. Inserting, removing or moving an entry shifts the slot and
// DISPID of every later method, and clients built against the old order would then call the wrong
// method. The type library expands this same macro, so it stays in step with the vtable.
#define ZELCTL_METHODS(X) ZELCTL_DEVICE_METHODS(X) ZELCTL_CRYPTO_METHODS(X) ZELCTL_RECORD_METHODS(X)

// Uses only the name and the parenthesised parameter list, and drops the type-library descriptors
// in the variadic part. Because each parameter list is wrapped in parentheses, its commas do not
// split it into separate macro arguments. X(Zel_Close, (UINT handle, UINT * pRetVal), ...)
// therefore becomes virtual HRESULT Zel_Close(UINT handle, UINT * pRetVal) = 0;
#define ZELCTL_DECLARE_PURE(name, params, ...) virtual HRESULT name params = 0;

// Derives from IDispatch, so the IUnknown and IDispatch methods come first in the vtable and the
// generated methods follow them in list order. Automation clients can therefore call a method by
// DISPID through IDispatch or directly through its vtable slot, and both need the same fixed
// order.
class IQuorinZelInterface : public IDispatch {
 public:
  // Expands the full list into one pure virtual method per entry. The implementing class declares
  // its overrides from the same lists, so any signature that differs from this declaration fails
  // to compile instead of silently adding a new method.
  ZELCTL_METHODS(ZELCTL_DECLARE_PURE)

 protected:
  // The protected non-virtual destructor makes delete through an IQuorinZelInterface pointer fail
  // to compile outside derived classes. The object's lifetime goes through the IUnknown reference
  // counting it inherits.
  ~IQuorinZelInterface() = default;
};

#undef ZELCTL_DECLARE_PURE
