// The USB cable port against a recording FTDI driver: the driver codes of every setting, the
// refusals, the timeouts given before each transfer and the reopen after a failed transfer,
// on the simulated clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UsbPort.h"
#include "clock/clock.h"
#include "ftdi/device.h"

namespace {

using ftdi::Status;

// Every driver call as a line of text; statuses to answer are set per call name.
struct Script {
    // Each recorded driver call in order; Take empties it between the phases of a test.
    std::vector<std::string> calls;
    // Number of opens that still fail with DeviceNotFound. A positive count is used up one per
    // open, a negative one never runs out, and zero lets every open succeed.
    int failedOpensLeft = 0;
    bool failReads = false;
    bool refuseBaud = false;
    // Whether GetModemStatus reports the transmitter-empty bit. Neither this nor modemStatusFails
    // is logged, so polling adds nothing to calls.
    bool transmitterEmpty = false;
    bool modemStatusFails = false;
    // Set by the fixture's constructor; the device and driver advance it to give bus lookups and
    // control transfers a cost in time.
    platform::SimulatedClock* clock = nullptr;
};

class RecordingDevice final : public ftdi::Device {
public:
    explicit RecordingDevice(Script& s) : m_s(s) {}
    // Logs "close" when destroyed, so a port dropping its device shows up among the calls.
    ~RecordingDevice() override { Log("close"); }

    Status Read(BYTE*, DWORD count, DWORD& read) override {
        // Nothing is ever read back; only the returned status tells a failed read from an empty
        // one.
        read = 0;
        Log("read " + std::to_string(count));
        return m_s.failReads ? Status::IoError : Status::Ok;
    }
    Status Write(const BYTE*, DWORD count, DWORD& written) override {
        written = count;
        Log("write " + std::to_string(count));
        return Status::Ok;
    }
    Status SetBaudRate(DWORD baud) override {
        Log("baud " + std::to_string(baud));
        return m_s.refuseBaud ? Status::InvalidBaudRate : Status::Ok;
    }
    Status SetDataCharacteristics(BYTE bits, BYTE stop, BYTE parity) override {
        return Log("data " + std::to_string(bits) + " " + std::to_string(stop) + " " +
                   std::to_string(parity));
    }
    Status SetFlowControl(WORD flow, BYTE, BYTE) override {
        return Log("flow " + std::to_string(flow));
    }
    Status SetLatencyTimer(BYTE ms) override { return Log("latency " + std::to_string(ms)); }
    Status SetDtr(bool on) override { return Log(on ? "dtr on" : "dtr off"); }
    Status SetRts(bool on) override { return Log(on ? "rts on" : "rts off"); }
    Status SetBreak(bool on) override { return Log(on ? "break on" : "break off"); }
    Status Purge(DWORD mask) override { return Log("purge " + std::to_string(mask)); }
    Status SetTransferSizes(DWORD in, DWORD out) override {
        return Log("sizes " + std::to_string(in) + " " + std::to_string(out));
    }
    Status SetTimeouts(DWORD readMs, DWORD writeMs) override {
        return Log("timeouts " + std::to_string(readMs) + " " + std::to_string(writeMs));
    }
    Status GetQueueStatus(DWORD& n) override {
        // A fixed count, so BytesWaiting can be checked as 7 once the port is open.
        n = 7;
        return Log("queue");
    }
    Status GetModemStatus(DWORD& status) override {
        m_s.clock->AdvanceNs(125'000);  // a USB control transfer
        status = m_s.transmitterEmpty ? ftdi::kTransmitterEmpty : 0;
        return m_s.modemStatusFails ? Status::IoError : Status::Ok;
    }
    Status TakeLineErrors(DWORD& errors) override {
        errors = CE_FRAME;
        return Log("errors");
    }
    Status DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                           DWORD*) override {
        // Records the code, the first input byte and the input size, and appends "no-out" when
        // nothing is asked back. It dereferences in, so every call it receives needs an input
        // buffer.
        Log("ioctl " + std::to_string(code) + " " + std::to_string(*static_cast<BYTE*>(in)) + " " +
            std::to_string(inSize) + (out == nullptr && outSize == 0 ? " no-out" : ""));
        // Every request is refused; the test expects the port to report this as
        // ERROR_NOT_SUPPORTED.
        return Status::NotSupported;
    }

private:
    Status Log(const std::string& call) {
        m_s.calls.push_back(call);
        return Status::Ok;
    }
    Script& m_s;
};

class RecordingDriver final : public ftdi::Driver {
public:
    explicit RecordingDriver(Script& s) : m_s(s) {}
    Status Open(int index, std::unique_ptr<ftdi::Device>& device) override {
        m_s.calls.push_back("open " + std::to_string(index));
        m_s.clock->AdvanceNs(1'000'000);  // a bus lookup takes time
        if (m_s.failedOpensLeft != 0) {
            if (m_s.failedOpensLeft > 0) --m_s.failedOpensLeft;
            return Status::DeviceNotFound;
        }
        device = std::make_unique<RecordingDevice>(m_s);
        return Status::Ok;
    }

private:
    Script& m_s;
};

class UsbPortTest : public ::testing::Test {
protected:
    UsbPortTest() { script.clock = &clock; }
    // Uninstalls the driver so that no later test reaches this fixture's destroyed script.
    ~UsbPortTest() override { ftdi::InstallDriver(nullptr); }

    void OpenDefault(CUsbPort& p, std::int32_t portNumber = 3) {
        // Port number 3 is passed by default, yet the expected sequence opens device 0: the port
        // number does not choose the device.
        p.Open(portNumber, 10400, PortParity::None, 8, PortStopBits::One, PortFlowControl::None,
               false);
    }
    // Open with one setting changed; the error code of the throw, 0 when none.
    DWORD OpenWith(CUsbPort& p, PortParity parity, PortStopBits stop, PortFlowControl flow,
                   std::uint8_t bits = 8) {
        try {
            p.Open(1, 10400, parity, bits, stop, flow, false);
        } catch (CSerialException* e) {
            const DWORD code = e->Error();
            e->Delete();
            // A throw carrying code 0 becomes 1, so any throw differs from the 0 that means
            // success.
            return code == 0 ? 1 : code;
        }
        return 0;
    }
    // Returns the calls so far and leaves the list empty.
    std::vector<std::string> Take() { return std::exchange(script.calls, {}); }

    platform::SimulatedClock clock;
    platform::ScopedClock scoped{clock};
    Script script;
    RecordingDriver driver{script};
    // Held as a member so the driver is installed during construction, after script and driver are
    // built, because members are constructed in declaration order.
    struct Installed {
        explicit Installed(ftdi::Driver& d) { ftdi::InstallDriver(&d); }
    } installed{driver};
};

// The calls of one default Open: device 0, the rate, no flow control, 8 data bits with one stop
// bit and no parity, 1 ms latency and RTS low.
const std::vector<std::string> kOpenSequence{"open 0",     "baud 10400", "flow 0",
                                             "data 8 0 0", "latency 1",  "rts off"};

TEST_F(UsbPortTest, OpenConfiguresTheFirstDeviceWhateverThePortNumber) {
    CUsbPort port;
    COMMTIMEOUTS fresh{};
    ASSERT_TRUE(port.GetTimeouts(fresh));
    // A fresh port starts with only a 1000 ms write total constant; the sum checks that every
    // other field is zero.
    EXPECT_EQ(fresh.WriteTotalTimeoutConstant, 1000u);
    EXPECT_EQ(fresh.ReadIntervalTimeout + fresh.ReadTotalTimeoutMultiplier +
                  fresh.ReadTotalTimeoutConstant + fresh.WriteTotalTimeoutMultiplier,
              0u);
    EXPECT_FALSE(port.IsOpen());
    // Take below shows that the closed port called nothing.
    EXPECT_EQ(port.Read(nullptr, 1), 0u);  // closed: nothing reaches the driver
    EXPECT_TRUE(Take().empty());

    OpenDefault(port, 3);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(Take(), kOpenSequence);
}

TEST_F(UsbPortTest, DriverCodesOfParityStopBitsAndFlowAndTheRefusedValues) {
    struct Case {
        PortParity parity;
        PortStopBits stop;
        PortFlowControl flow;
        const char* data;  // nullptr: refused
        const char* flowCall;
    };
    // The accepted cases give the codes parity None 0, Odd 1, Even 2, Mark 3 and Space 4; stop
    // bits One 0 and Two 2; flow CtsRts 256 and DsrDtr 512. One and a half stop bits and the
    // XonXoff, CtsDtr and DsrRts flows are refused.
    const Case cases[] = {
        {PortParity::Even, PortStopBits::One, PortFlowControl::None, "data 8 0 2", "flow 0"},
        {PortParity::Mark, PortStopBits::One, PortFlowControl::None, "data 8 0 3", "flow 0"},
        {PortParity::Odd, PortStopBits::Two, PortFlowControl::CtsRts, "data 8 2 1", "flow 256"},
        {PortParity::Space, PortStopBits::One, PortFlowControl::DsrDtr, "data 8 0 4", "flow 512"},
        {PortParity::None, PortStopBits::OnePointFive, PortFlowControl::None, nullptr, nullptr},
        {PortParity::None, PortStopBits::One, PortFlowControl::XonXoff, nullptr, nullptr},
        {PortParity::None, PortStopBits::One, PortFlowControl::CtsDtr, nullptr, nullptr},
        {PortParity::None, PortStopBits::One, PortFlowControl::DsrRts, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Take();  // the last case's port closing
        CUsbPort port;
        const DWORD error = OpenWith(port, c.parity, c.stop, c.flow);
        const auto calls = Take();
        if (c.data == nullptr) {
            EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
            EXPECT_TRUE(port.IsOpen());  // refused after the device was opened
            // The refusal comes after the rate is set and before flow control, so only open and
            // baud are logged.
            EXPECT_EQ(calls, (std::vector<std::string>{"open 0", "baud 10400"}));
        } else {
            EXPECT_EQ(error, 0u);
            EXPECT_EQ(calls, (std::vector<std::string>{"open 0", "baud 10400", c.flowCall, c.data,
                                                       "latency 1", "rts off"}));
        }
    }
    CUsbPort sevenBits;
    // Seven data bits with even parity are accepted at Open.
    EXPECT_EQ(OpenWith(sevenBits, PortParity::Even, PortStopBits::One, PortFlowControl::None, 7),
              0u);
    CUsbPort nineBits;  // nine data bits only between bytes, never at Open
    EXPECT_EQ(OpenWith(nineBits, PortParity::None, PortStopBits::One, PortFlowControl::None, 9),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    Take();
    // After Open, SetDataCharacteristics does accept 9 bits: with two stop bits and space parity
    // it logs "data 9 2 4".
    nineBits.SetDataCharacteristics(9, PortStopBits::Two, PortParity::Space);
    EXPECT_EQ(Take(), (std::vector<std::string>{"data 9 2 4"}));
    // One and a half stop bits are refused here too. The thrown CSerialException pointer is
    // deleted and replaced by an int, so EXPECT_THROW can match a plain type without leaking the
    // object.
    EXPECT_THROW(
        try {
            nineBits.SetDataCharacteristics(8, PortStopBits::OnePointFive, PortParity::Space);
        } catch (CSerialException* e) {
            e->Delete();
            throw 1;
        },
        int);
}

TEST_F(UsbPortTest, OpenWhileOpenConfiguresTheCableAgainAndKeepsTheArgumentsForAReopen) {
    CUsbPort port;
    OpenDefault(port);
    port.SetDataCharacteristics(8, PortStopBits::Two, PortParity::Space);  // a ninth-bit session
    Take();
    // Opening a port that is already open logs no device open but sends the whole configuration
    // again, at the new rate.
    port.Open(2, 9600, PortParity::None, 8, PortStopBits::One, PortFlowControl::None, false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"baud 9600", "flow 0", "data 8 0 0", "latency 1",
                                                "rts off"}));
    // SetBaudRate leaves the stored rate alone: a reopen goes back to that of the last Open.
    EXPECT_TRUE(port.SetBaudRate(5200));
    script.failReads = true;
    // In field order: read interval 60, read multiplier 0, read constant 1500, write multiplier 0,
    // write constant 0.
    COMMTIMEOUTS t{60, 0, 1500, 0, 0};
    port.SetTimeouts(t);
    Take();
    BYTE b = 0;
    port.Read(&b, 1);
    const auto calls = Take();
    ASSERT_GE(calls.size(), 4u);
    // After the timeouts, the failed read and the close, the reopen opens device 0 at 9600, the
    // rate of the last Open, not the 5200 set since then.
    EXPECT_EQ(calls[3], "open 0");
    EXPECT_EQ(calls[4], "baud 9600");
}

TEST_F(UsbPortTest, TimeoutsGoToTheDriverBeforeEveryTransfer) {
    CUsbPort port;
    OpenDefault(port);
    Take();
    COMMTIMEOUTS t{60, 0, 1500, 0, 0};
    EXPECT_TRUE(port.SetTimeouts(t));
    EXPECT_TRUE(Take().empty());  // stored only
    BYTE bytes[3] = {1, 2, 3};
    port.Read(bytes, 1);
    port.Write(bytes, 3);
    // With no multipliers each transfer gets the constants as they stand: 1500 for reads and 0 for
    // writes.
    EXPECT_EQ(Take(), (std::vector<std::string>{"timeouts 1500 0", "read 1", "timeouts 1500 0",
                                                "write 3"}));
    COMMTIMEOUTS m{0, 10, 100, 20, 200};
    port.SetTimeouts(m);
    port.Read(bytes, 3);
    // With multipliers the byte count is folded in: the read timeout is 10 × 3 + 100 = 130 and the
    // write timeout is 20 × 3 + 200 = 260, both given before the read.
    EXPECT_EQ(Take(), (std::vector<std::string>{"timeouts 130 260", "read 3"}));
}

TEST_F(UsbPortTest, FailedReadReopensUntilTheLimitOnTheSimulatedClock) {
    struct Case {
        DWORD readConstant;
        DWORD expectedMs;
    };
    // Each case pairs a read constant with the time a failed read is expected to spend reopening:
    // 1500 gives 4500 ms and 6000 gives 6000 ms. Each failed open costs 1 ms on the clock.
    for (const Case c : {Case{1500, 4500}, Case{6000, 6000}}) {
        CUsbPort port;
        OpenDefault(port);
        port.SetTimeouts(COMMTIMEOUTS{60, 0, c.readConstant, 0, 0});
        script.failReads = true;
        script.failedOpensLeft = -1;  // the cable is gone
        Take();
        const std::int64_t start = clock.NowNs();
        BYTE b = 0;
        EXPECT_EQ(port.Read(&b, 1), 0u);
        const std::int64_t tookMs = (clock.NowNs() - start) / 1'000'000;
        EXPECT_GE(tookMs, c.expectedMs);
        // Each open advances the clock by 1 ms, so the end may run past the expected time; up to 2
        // ms more is accepted.
        EXPECT_LE(tookMs, c.expectedMs + 2);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.Read(&b, 1), 0u);  // closed now: returns at once
        const auto calls = Take();
        // The calls start with the timeouts, then the failed read, then the device's close. The
        // last is a failed open, because the second Read on the closed port adds nothing.
        EXPECT_EQ(calls[0], "timeouts " + std::to_string(c.readConstant) + " 0");
        EXPECT_EQ(calls[2], "close");
        EXPECT_EQ(calls.back(), "open 0");
        // Restores the script so the next case's OpenDefault succeeds and its reads work.
        script.failedOpensLeft = 0;
        script.failReads = false;
    }

    // The cable comes back on the third try: the port is open and configured again.
    CUsbPort port;
    OpenDefault(port);
    script.failReads = true;
    script.failedOpensLeft = 2;
    Take();
    BYTE b = 0;
    port.Read(&b, 1);
    EXPECT_TRUE(port.IsOpen());
    auto calls = Take();
    calls.erase(calls.begin(), calls.begin() + 5);  // timeouts, read, close, two failed opens
    EXPECT_EQ(calls, kOpenSequence);
}

TEST_F(UsbPortTest, OperationsThatReachTheDriverAndThoseThatDoNot) {
    CUsbPort port;
    DWORD errors = 0;
    EXPECT_FALSE(port.ClearError(errors));  // called even when closed: the driver refuses
    EXPECT_EQ(port.SetInsertChar(0xFF), 0);
    EXPECT_FALSE(port.SetBaudRate(10400));
    EXPECT_EQ(port.BytesWaiting(), 0u);
    // Take shows that nothing was logged while the port was closed.
    EXPECT_EQ(Take(), std::vector<std::string>{});

    OpenDefault(port);
    Take();
    // The lines below are expected to log purge 3, 0 and 1 for these masks, then purge 2 for
    // TerminateOutstandingWrites and purge 1 for ClearReadBuffer.
    port.Purge(PURGE_TXABORT | PURGE_RXCLEAR);
    port.Purge(0);
    port.Purge(PURGE_RXABORT);
    port.TerminateOutstandingWrites();
    port.ClearReadBuffer();
    port.Setup(3328, 3328);
    port.SetBreak();
    port.ClearBreak();
    port.SetDTR();
    port.ClearDTR();
    port.SetRTS();
    port.ClearRTS();
    // Flush and SetMask, like SetRTS and ClearRTS above, have no entry in the expected list below:
    // they log nothing.
    port.Flush();
    port.SetMask(0);
    EXPECT_EQ(port.BytesWaiting(), 7u);
    // ClearError is expected to take the line errors and then query the queue, which is why
    // "errors" is followed by a second "queue".
    EXPECT_TRUE(port.ClearError(errors));
    EXPECT_EQ(errors, static_cast<DWORD>(CE_FRAME));
    // In the ioctl record, 0xAA appears as its decimal value 170, the single input byte.
    EXPECT_NE(port.SetInsertChar(0xAA), 0);  // the chip has no line-status insertion
    EXPECT_EQ(Take(), (std::vector<std::string>{"purge 3", "purge 0", "purge 1", "purge 2",
                                                "purge 1", "sizes 3328 3328", "break on",
                                                "break off", "dtr on", "dtr off", "queue", "errors",
                                                "queue", "ioctl 1769596 170 1 no-out"}));
    // The driver's NotSupported is expected to be left as the thread's last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    // Never before a whole character at the rate and framing in force, at each framing of the
    // ninth-bit exchange, whether the chip reports its transmitter empty at once or its status
    // cannot be read; without either, after a character and the 10 ms slack. At the K-line's
    // rate whole milliseconds still tell the framings apart: 10 bits take 1 ms, 11 or 12 take 2.
    port.SetBaudRate(10400);
    for (PortStopBits stop : {PortStopBits::One, PortStopBits::Two}) {
        for (PortParity parity : {PortParity::Mark, PortParity::Space}) {
            port.SetDataCharacteristics(8, stop, parity);
            // Mark or space parity adds a bit to the start bit and 8 data bits, so one stop bit
            // makes 11 bits and two make 12. At 10400 baud that is about 1.06 ms and 1.15 ms.
            const double characterMs = (stop == PortStopBits::Two ? 12 : 11) * 1000.0 / 10400;
            for (const auto& [empty, fails] :
                 {std::pair{true, false}, {false, true}, {false, false}}) {
                SCOPED_TRACE(testing::Message() << "stop " << static_cast<int>(stop) << " parity "
                                                << static_cast<int>(parity) << " empty " << empty
                                                << " poll fails " << fails);
                script.transmitterEmpty = empty;
                script.modemStatusFails = fails;
                const std::int64_t start = clock.NowNs();
                port.AwaitTransmitterEmpty();
                const double waitedMs = (clock.NowNs() - start) / 1e6;
                EXPECT_GE(waitedMs, characterMs);
                if (empty || fails) {
                    // Each status poll costs 0.125 ms on the clock; an early stop must come within
                    // 1.5 ms after the character time.
                    EXPECT_LT(waitedMs, characterMs + 1.5);
                } else {
                    // A transmitter that never reports empty is expected to cost the character
                    // time plus the 10 ms slack, within 1 ms.
                    EXPECT_NEAR(waitedMs, characterMs + 10.0, 1.0);
                }
            }
        }
    }
    script.modemStatusFails = false;
    Take();

    script.refuseBaud = true;
    // A refused rate makes SetBaudRate return false, yet the attempt is still logged.
    EXPECT_FALSE(port.SetBaudRate(5));
    EXPECT_TRUE(port.Close());
    // A second Close finds nothing open and logs nothing.
    EXPECT_FALSE(port.Close());
    EXPECT_EQ(Take(), (std::vector<std::string>{"baud 5", "close"}));
}

}  // namespace
