/*
 * Declares one exception class per audio unit and a helper that builds the text of a failed call.
 * Each class inherits Exception's constructors and adds no member, so the message is all it
 * carries. Handlers can tell the failing unit apart only by the class they catch. The helper joins
 * a call's name and its reason with a colon and a line-break pair.
 */
#pragma once
// The exceptions of the audio classes: one class per unit, each carrying only its message.

#include <string>
#include <string_view>

#include "platform/vcl/exceptions.h"

// `using Exception::Exception` lets each class be built with exactly the arguments Exception
// accepts, without constructors of its own.
class EMMHiTimerError : public Exception { using Exception::Exception; };
class EMMEqualizerError : public Exception { using Exception::Exception; };
class EMMWaveOutError : public Exception { using Exception::Exception; };
class EMMWaveInError : public Exception { using Exception::Exception; };
class EMMBufferError : public Exception { using Exception::Exception; };
class EMMTriggerError : public Exception { using Exception::Exception; };
class EMMConnectorError : public Exception { using Exception::Exception; };
class EMMPeakError : public Exception { using Exception::Exception; };
class EMMPlugInError : public Exception { using Exception::Exception; };
class EMMWaveMixerError : public Exception { using Exception::Exception; };
class EMMWaveError : public Exception { using Exception::Exception; };
class EMMAudioError : public Exception { using Exception::Exception; };
class EMMConverterError : public Exception { using Exception::Exception; };
class EMMADPCMError : public Exception { using Exception::Exception; };
class EMMMpegError : public Exception { using Exception::Exception; };
class EMMCDDAError : public Exception { using Exception::Exception; };
class EMMDIBError : public Exception { using Exception::Exception; };
class EMMSpectrumError : public Exception { using Exception::Exception; };
class EMMLevelError : public Exception { using Exception::Exception; };
class EMMMeterError : public Exception { using Exception::Exception; };
class EMMOscopeError : public Exception { using Exception::Exception; };
class EMMSpectrogramError : public Exception { using Exception::Exception; };
class EMMLightError : public Exception { using Exception::Exception; };
class EMMACMError : public Exception { using Exception::Exception; };

// The text of a failed call: its name, a colon, a line feed and a carriage return, then
// the reason ("HiTimer:\n\rCould not create thread").
inline std::string FailedCallText(std::string_view Name, std::string_view Reason) {
  // The string is grown by appends so the two string_views join without building a temporary
  // string for each; e.g. Name "Wave", Reason "Invalid wave file..." gives "Wave:\n\rInvalid wave
  // file...".
  std::string Text(Name);
  Text += ":\n\r";
  Text += Reason;
  return Text;
}
