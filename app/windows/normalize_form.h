#pragma once
// TfNormalize, "Normalize Wave file": scales a PCM wave file of 8 or 16 bits so that its
// largest sample reaches full scale, into a new wave file of the same format.
//
// A run has two passes over the source, each on a worker thread while the window is
// disabled and the gauge shows the progress: the peak scan, then (after the target is
// chosen) the scaled copy. Between and after the passes everything happens on the GUI
// thread: the worker only reads and writes the two files and posts its progress and its
// end to the window, which takes them up on the GUI thread.
//
// Both passes read one version of the source, the one the source held when it was opened
// for the scan: a change of its bytes during the scan ends the run at the scan's end, before
// a target is asked, and one after the scan leaves the target as it was, each with one box
// in the words of every render ("norm_x.wav was not written: x.wav changed while it was
// read.", the scan's naming the target the save dialog would have proposed).
//
// Threads: every handler and every change of a control on the GUI thread.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "app/logic/target_file.h"
#include "platform/forms/form.h"
#include "platform/win/messages.h"

class TButton;
class TGauge;
class TLabel;
class TMMWaveFile;
class TOpenDialog;
class TSaveDialog;

class TfNormalize : public TForm {
 public:
  explicit TfNormalize(TComponent* AOwner);
  std::string ClassName() const override { return "TfNormalize"; }

  TGauge* Gauge;
  TLabel* Label1;  // "Peak:"
  TLabel* Label2;  // the peak
  TLabel* Label3;  // "Gain:"
  TLabel* LabGain;
  TLabel* Label4;  // "Wave file :"
  TLabel* labSource;
  TLabel* Label5;  // "Normalized wave file: "
  TLabel* labdest;
  TButton* btnFile;
  TButton* Button1;  // "Close"
  TMMWaveFile* SrcFile;
  TMMWaveFile* DstFile;
  TOpenDialog* OpenDialog;
  TSaveDialog* SaveDialog;

  void btnFileClick();
  void Button1Click();

  enum class TPass { None, Scan, Write };
  // A pass is running on the worker.
  bool Running() const { return pass_ != TPass::None; }

  // Runs on the worker each time a pass reaches a new percent, after the block that reached it
  // was read and before the next one is: the one place known to lie inside a pass, where the
  // gauge on the GUI thread only follows. Set while no pass runs; none by default.
  std::function<void(TPass Pass, int Percent)> OnPassProgress;

 protected:
  void BeforeDestruction() override;

 private:

  void CreateControls();
  void StartPass(TPass Pass);
  // GUI thread: the worker ended its pass.
  void PassEnded();
  void ScanEnded(std::int32_t Peak);
  // Says why the scan failed: a source that changed under it as every render says it.
  void ScanFailed(const std::exception_ptr& Failure);
  // Where the save dialog proposes the target: "norm_" and the source's name, beside it.
  std::string ProposedTarget() const;
  // Closes both files; the new file goes to the target only when it is whole and the
  // source kept its length, else it goes and the user is told why (Failure: what ended
  // the run, when it failed).
  void Finish(const std::string& Failure = {});
  void ShowRefusal(const std::string& Text);
  // The read-outs as at the window's first showing: no file, no figures, no gauge.
  void ShowNoFile();

  std::string source_;
  std::string target_;
  long double gain_ = 1;
  TPass pass_ = TPass::None;
  std::thread worker_;
  std::atomic<bool> abort_{false};
  std::atomic<int> percent_{0};
  // The worker hands its progress and its end to the GUI thread through it.
  TMainThreadPoster poster_;
  // Written by the worker, read once it has been joined.
  std::int32_t peak_ = 0;
  bool completed_ = false;
  std::exception_ptr failure_;
  // The errno value of a failed write of the worker, else 0.
  int failureError_ = 0;
  TTargetFile write_;
};
