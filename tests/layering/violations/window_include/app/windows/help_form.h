/*
 * Declares a help window that exposes its tab sheet as a public member.
 */
#pragma once
class TfHelp : public TForm {
 public:
  TTabSheet* TabSheet1;
};
