/*
 * A record of two window pointers, each starting out null.
 */
#pragma once
struct TProgramWindows {
  TfHelp* fHelp = nullptr;
  TFrmWavFile* FrmWavFile = nullptr;
};
