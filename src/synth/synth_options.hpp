#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "server/server_settings.hpp"
#include "server/websocket/origin_policy.hpp"
#include "synth/stall_schedule.hpp"

namespace vantrel {

// vantrel-synth's command line.
struct SynthOptions {
  std::uint16_t port = 12345;      // 0: any free port
  std::uint64_t rate = 0;          // MouseRecords per second; 0: as fast as the server takes them
  std::uint64_t frame_rate = 0;    // FrameRecords per second; 0: none
  bool motion = false;             // records that look like a real mouse and display
  int raw_devices = 0;             // made-up Raw Input devices sending RawMouseRecords
  bool help = false;               // print kSynthHelp and exit
  int max_clients = kDefaultMaxClients;  // stream clients served at once
  std::chrono::seconds history = kDefaultHistory;  // how much of the recent stream is held
  std::filesystem::path record;          // a capture file every record goes to; empty: none
  bool overwrite = false;                // the recording may replace a file that is there
  std::optional<std::chrono::seconds> seconds;  // end after this long, exit status 0
  SessionWakeUpPolicy session_wake_ups = SessionWakeUpPolicy::kByLoad;  // a benchmark's comparison only
  bool report_lock_wait = false;  // at the end of --seconds, the Broadcaster's longest wait for the history
  SynthStalls stalls;       // --holds and --gaps, for the mouse's and the raw devices' reports
  bool stall_probe = true;  // the probe of the computer standing still
  ws::OriginPolicy origins;
};

inline constexpr std::string_view kSynthUsage =
    "usage: vantrel-synth [--port P] [--rate R] [--frame-rate F] [--motion] [--raw-devices N] [--holds SCHEDULE] "
    "[--gaps SCHEDULE] [--no-stall-probe] [--max-clients N] [--history SECONDS] [--record FILE [--overwrite]] [--seconds N] "
    "[--allow-origin ORIGIN]... [--session-wakeups own|few|load] [--report-lock-wait] | --help";

inline constexpr std::string_view kSynthHelp =
    "The vantrel WebSocket server fed by a synthetic producer instead of the mouse hook and the frame pacer.\n"
    "\n"
    "  --port P               listen on 127.0.0.1:P (default 12345; 0 picks a free port)\n"
    "  --rate R               MouseRecords per second (default 0: as fast as the server takes them)\n"
    "  --frame-rate F         FrameRecords per second (default 0: none)\n"
    "  --motion               records that look like a real mouse polled R times a second: a smooth path\n"
    "                         in whole-pixel steps, polling jitter, a left click about every second, a\n"
    "                         wheel notch now and then, and an occasional late frame (needs R above 0)\n"
    "  --history SECONDS      hold the last SECONDS of records for clients that ask (default 60, at most\n"
    "                         600, 0 for none)\n"
    "  --record FILE          record every record to the capture file FILE from the start; a file that\n"
    "                         is there already is refused (exit status 1) unless --overwrite is given\n"
    "  --overwrite            let --record replace a file that is there\n"
    "  --seconds N            end after N seconds, the recording complete, with exit status 0\n"
    "  --raw-devices N        also RawMouseRecords from N made-up devices (1 to 4): device k reports\n"
    "                         1000*k times a second, each report k counts right and 1 count down\n"
    "                         (odd reports) or up (even ones), with a jitter of up to 5 % of its\n"
    "                         period that sums to nothing every 7 reports; /devices.json names them\n"
    "                         (vendor id 0x1209, product id k, product \"vantrel-synth mouse k (R Hz)\")\n"
    "  --holds SCHEDULE       hold the mouse's and the raw devices' reports back: made on time, then\n"
    "                         handed over back to back at the hold's end, each stamped as it is (as a\n"
    "                         computer that stalls delivers them); SCHEDULE is AT:FOR[,AT:FOR]...\n"
    "                         (in order, apart) or every=PERIOD,for=FOR (the first at PERIOD), times\n"
    "                         from the start as whole numbers with ms or s: 2s:20ms,5s:100ms or\n"
    "                         every=3s,for=20ms (needs R above 0 or --raw-devices)\n"
    "  --gaps SCHEDULE        make no report at all for a while (as a device that sends nothing),\n"
    "                         on a schedule written as for --holds; a gap wins over a hold\n"
    "  --no-stall-probe       leave out the thread that notes when the computer stood still\n"
    "                         (/status.json's computer_stood_still, and notes in --record's file)\n"
    "  --allow-origin ORIGIN  also admit browser pages from ORIGIN (repeatable)\n"
    "  --session-wakeups W    for benchmarks: where sessions woken by a fan-out pass go on: own (always\n"
    "                         their own executors), few (the fan-out's strand while at most 16 clients\n"
    "                         are connected) or load (the strand while the fan-out's work is small;\n"
    "                         the default, and what the program does)\n"
    "  --report-lock-wait     for benchmarks: at the end of --seconds, print the longest time the\n"
    "                         Broadcaster waited for the history's lock while a reader held it\n"
    "  --help                 print this and exit\n"
    "\n"
    "Without --motion each MouseRecord carries its sequence number in the time field and the monotonic\n"
    "clock in dwExtraInfo (the benchmark protocol). The first line on standard output says where clients\n"
    "connect.\n";

// `arguments` excludes the program name. The error is one line saying what is wrong.
[[nodiscard]] Expected<SynthOptions, std::string> ParseSynthOptions(std::span<const std::string_view> arguments);

}  // namespace vantrel
