// CSerialPort over the serial layer, on a pseudo-terminal mapped to COM3 through the
// settings store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "SerialPort.h"
#include "UsbPort.h"
#include "clock/clock.h"
#include "core_support.h"
#include "ftdi/device_choice.h"
#include "registry/registry.h"
#include "serial/device_map.h"

namespace {

// Fixture that opens a pseudo-terminal pair and maps its slave side to COM3, so that
// CSerialPort::Open(3, ...) reaches a real tty without any hardware.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // O_NOCTTY keeps the master from becoming the test process's controlling terminal; grantpt
        // and unlockpt must both succeed before the slave path from ptsname can be opened.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        // An ASSERT failure inside MapCom3 returns only from that helper, not from SetUp, so a
        // failed mapping shows up as a failure and the later Open then fails on its own.
        MapCom3(ptsname(master));
    }
    void TearDown() override {
        // The port is closed before the master; master stays -1 when posix_openpt failed, so close
        // is skipped in that case.
        port.Close();
        if (master >= 0) close(master);
    }
    void MapCom3(const std::string& device) {
        // Writes the device path as the COM3 value under the device-map key for the current user;
        // a later call overwrites it, which is how tests point COM3 at a simulator or a missing
        // path.
        ASSERT_TRUE(
            registry::WriteString(HKEY_CURRENT_USER, serial::kDeviceMapKey, "COM3", device));
    }

    // Open that reports a refusal as a test failure naming the driver's error.
    bool OpenAs(PortParity parity, std::uint8_t dataBits, PortStopBits stopBits,
                PortFlowControl flow) {
        try {
            // Port 3 at 9600 baud, and only parity, data bits, stop bits and flow vary, so a
            // failure message identifies exactly which framing the driver refused.
            port.Open(3, 9600, parity, dataBits, stopBits, flow, false);
            return true;
        } catch (CSerialException* e) {
            ADD_FAILURE() << "Open refused with error " << e->Error() << " (parity "
                          << static_cast<int>(parity) << ", stop bits "
                          << static_cast<int>(stopBits) << ", flow " << static_cast<int>(flow)
                          << ")";
            // Each caught exception is handed back through Delete before returning false, so the
            // caller can skip the row and go on.
            e->Delete();
            return false;
        }
    }

    // Declared before port, so it is constructed first and destroyed after port, and the port's
    // mapping lives for the port's whole lifetime.
    core_test::TempConfigHome home;
    int master = -1;
    CSerialPort port;
};

// Checks the line settings after Open, SetBaudRate, a reopen and a double Close, all on the
// pseudo-terminal.
TEST_F(SerialPortTest, OpenLeavesTheLineSettingsTheLibraryNeeds) {
    port.Open(3, 10400, PortParity::None, 8, PortStopBits::One, PortFlowControl::None, false);
    ASSERT_TRUE(port.IsOpen());
    DCB dcb{};
    ASSERT_TRUE(port.GetState(dcb));
    EXPECT_EQ(dcb.BaudRate, 10400u);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_DISABLE);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    // DcbFlagWord packs the DCB bit fields into one word; these two masks check the same flags
    // through the raw word, some required set and others required clear.
    EXPECT_EQ(DcbFlagWord(dcb) & 0x0091u, 0x0091u);
    EXPECT_EQ(DcbFlagWord(dcb) & 0x3C60u, 0u);

    // Baud-rate changes keep the rest of the line settings.
    ASSERT_TRUE(port.SetBaudRate(9600));
    // A fresh DCB, so a field that GetState failed to fill would read as zero rather than as the
    // earlier value.
    DCB after{};
    port.GetState(after);
    EXPECT_EQ(after.BaudRate, 9600u);
    EXPECT_EQ(after.ByteSize, 8);

    // Open on an open port reopens it with the new settings.
    port.Open(3, 4800, PortParity::None, 8, PortStopBits::One, PortFlowControl::None, false);
    ASSERT_TRUE(port.IsOpen());
    port.GetState(after);
    EXPECT_EQ(after.BaudRate, 4800u);

    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.IsOpen());
    // A second Close on an already closed port reports false, not success.
    EXPECT_FALSE(port.Close());
}

TEST_F(SerialPortTest, ParityStopBitsAndFlowControlTables) {
    // A pseudo-terminal keeps 8N1 whatever it is told; the simulator's K-line takes every
    // framing, as a UART does.
    platform::SimulatedClock clock;
    // The simulated clock is installed for the whole test, before COM3 is remapped to the
    // simulator line.
    platform::ScopedClock scoped(clock);
    // From here on COM3 names the virtual kwp2000 device instead of the pseudo-terminal, because
    // the tty would report 8N1 whatever framing was asked for.
    MapCom3(std::string(serial::kVirtualDevicePrefix) + "kwp2000");

    // The port's enumerations are not the driver's codes: each maps through its table.
    const std::pair<PortParity, BYTE> parities[] = {{PortParity::Even, EVENPARITY},
                                                    {PortParity::Mark, MARKPARITY},
                                                    {PortParity::None, NOPARITY},
                                                    {PortParity::Odd, ODDPARITY},
                                                    {PortParity::Space, SPACEPARITY}};
    DCB dcb{};
    for (auto [parity, expected] : parities) {
        // A refused framing is already recorded as a failure by OpenAs; continue lets the
        // remaining rows still be checked. Each Open reopens the already open port.
        if (!OpenAs(parity, 8, PortStopBits::Two, PortFlowControl::None)) continue;
        ASSERT_TRUE(port.GetState(dcb));
        EXPECT_EQ(dcb.Parity, expected) << static_cast<int>(parity);
        EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    }
    // The one row using 5 data bits with one-and-a-half stop bits, checked for both fields.
    ASSERT_TRUE(OpenAs(PortParity::None, 5, PortStopBits::OnePointFive, PortFlowControl::None));
    ASSERT_TRUE(port.GetState(dcb));
    EXPECT_EQ(dcb.StopBits, ONE5STOPBITS);
    EXPECT_EQ(dcb.ByteSize, 5);

    // One expected DCB row per flow-control mode: the CTS and DSR output flags, XON/XOFF in and
    // out, and the DTR and RTS control modes.
    struct FlowRow {
        PortFlowControl flow;
        DWORD cts, dsr, outX, inX, dtr, rts;
    };
    const FlowRow rows[] = {
        {PortFlowControl::None, 0, 0, 0, 0, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {PortFlowControl::CtsRts, 1, 0, 0, 0, DTR_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE},
        {PortFlowControl::CtsDtr, 1, 0, 0, 0, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_DISABLE},
        {PortFlowControl::DsrRts, 0, 1, 0, 0, DTR_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE},
        {PortFlowControl::DsrDtr, 0, 1, 0, 0, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_DISABLE},
        {PortFlowControl::XonXoff, 0, 0, 1, 1, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
    };
    for (const FlowRow& row : rows) {
        // Each Open starts from the previous row's settings: nothing may linger.
        if (!OpenAs(PortParity::None, 8, PortStopBits::One, row.flow)) continue;
        ASSERT_TRUE(port.GetState(dcb));
        const int flow = static_cast<int>(row.flow);
        EXPECT_EQ(dcb.fOutxCtsFlow, row.cts) << flow;
        EXPECT_EQ(dcb.fOutxDsrFlow, row.dsr) << flow;
        EXPECT_EQ(dcb.fOutX, row.outX) << flow;
        EXPECT_EQ(dcb.fInX, row.inX) << flow;
        EXPECT_EQ(dcb.fDtrControl, row.dtr) << flow;
        EXPECT_EQ(dcb.fRtsControl, row.rts) << flow;
        EXPECT_EQ(dcb.fBinary, 1u);
        EXPECT_EQ(dcb.fTXContinueOnXoff, 1u);
        EXPECT_EQ(dcb.fDsrSensitivity, 0u);
    }
    // These read the dcb left by the last successful row, which is the XonXoff one when every Open
    // succeeded.
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_EQ(dcb.XonLim, 100);
    EXPECT_EQ(dcb.XoffLim, 100);
}

TEST_F(SerialPortTest, ReadTimesOutQuietlyAndQueuedBytesAreCounted) {
    platform::SimulatedClock clock;
    platform::ScopedClock scoped(clock);
    port.Open(3, 10400, PortParity::None, 8, PortStopBits::One, PortFlowControl::None, false);
    ASSERT_TRUE(port.IsOpen());
    // Sets only ReadTotalTimeoutConstant, to 2 ms, so a Read with nothing queued gives up after
    // that time instead of blocking.
    COMMTIMEOUTS timeouts{0, 0, 2, 0, 0};
    ASSERT_TRUE(port.SetTimeouts(timeouts));
    COMMTIMEOUTS back{};
    ASSERT_TRUE(port.GetTimeouts(back));
    EXPECT_EQ(back.ReadTotalTimeoutConstant, 2u);

    BYTE buffer[4] = {};
    // An empty line times out quietly, returning 0 bytes rather than throwing.
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(port.BytesWaiting(), 0u);

    const BYTE sent[] = {0x55, 0x01, 0x8A};
    ASSERT_EQ(write(master, sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
    // Polls for up to 1000 simulated milliseconds until the three bytes written to the master side
    // are counted on the port, stopping early once all three arrive.
    for (int i = 0; i < 1000 && port.BytesWaiting() < sizeof sent; ++i) clock.SleepMs(1);
    EXPECT_EQ(port.BytesWaiting(), sizeof sent);
    // Asking for 4 bytes with 3 queued returns the 3 when the timeout expires.
    EXPECT_EQ(port.Read(buffer, sizeof buffer), sizeof sent);  // fewer than asked
    EXPECT_EQ(buffer[2], 0x8A);

    // On an open port SetInsertChar reports 0; on a closed one it reports nonzero.
    EXPECT_EQ(port.SetInsertChar(0xFF), 0);
}

TEST_F(SerialPortTest, MissingDeviceThrowsCreateFilesCode) {
    MapCom3("/nonexistent/ortaline-tty");
    // Opening the same name directly captures the code the layer gives for a missing path, so
    // Open's exception is compared against it rather than a fixed number.
    HANDLE direct = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(direct, INVALID_HANDLE_VALUE);
    const DWORD expected = GetLastError();
    ASSERT_NE(expected, 0u);

    try {
        port.Open(3, 10400, PortParity::None, 8, PortStopBits::One, PortFlowControl::None, false);
        FAIL() << "Open of a missing device did not throw";
    } catch (CSerialException* e) {
        EXPECT_EQ(e->Error(), expected);
        char text[256];
        // Seeded with 7 so the check proves GetErrorMessage overwrites the help value with 0.
        UINT help = 7;
        EXPECT_TRUE(e->GetErrorMessage(text, sizeof text, &help));
        EXPECT_GT(std::strlen(text), 0u);
        EXPECT_EQ(help, 0u);
        // A 5-byte buffer still succeeds: the message is cut to 4 characters plus the terminator.
        char tiny[5];
        EXPECT_TRUE(e->GetErrorMessage(tiny, sizeof tiny));
        EXPECT_EQ(std::strlen(tiny), 4u);
        e->Delete();
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.Close());
}

TEST(CoreSerialException, UnknownCodeGivesEmptyMessage) {
    // A code with no message text makes GetErrorMessage return false and empty the buffer,
    // replacing "stale".
    CSerialException e(0x7FFF1234);
    char text[32] = "stale";
    EXPECT_FALSE(e.GetErrorMessage(text, sizeof text));
    EXPECT_STREQ(text, "");

    SetLastError(ERROR_ACCESS_DENIED);
    try {
        // With 0 as the code, the thrown exception takes its code from the thread's last error.
        ThrowSerialException(0);
    } catch (CSerialException* thrown) {
        EXPECT_EQ(thrown->Error(), ERROR_ACCESS_DENIED);
        thrown->Delete();
    }
}

// Without Open, Read and purge throw ERROR_INVALID_HANDLE, while SetInsertChar reports failure
// through its return value.
TEST(CoreSerialPortClosed, OperationsOnAClosedPortThrowInsteadOfTouchingAHandle) {
    CSerialPort port;
    BYTE b = 0;
    try {
        port.Read(&b, 1);
        ADD_FAILURE() << "Read on a closed port did not throw";
    } catch (CSerialException* e) {
        EXPECT_EQ(e->Error(), ERROR_INVALID_HANDLE);
        e->Delete();
    }
    EXPECT_NE(port.SetInsertChar(0xFF), 0);
    EXPECT_STREQ(port.GetPortName(), "SER");
    try {
        port.TerminateOutstandingReads();
        ADD_FAILURE() << "purge on a closed port did not throw";
    } catch (CSerialException* e) {
        EXPECT_EQ(e->Error(), ERROR_INVALID_HANDLE);
        e->Delete();
    }
}

TEST(CoreUsbPort, NotYetConnectedCable) {
    // A line with no simulator on it: no real cable is reached.
    const core_test::TempConfigHome home;
    // Points the USB device value at a simulator line with nothing attached, inside this test's
    // own config home.
    ASSERT_TRUE(registry::WriteString(HKEY_CURRENT_USER, serial::kDeviceMapKey,
                                      ftdi::kUsbDeviceValue, "sim:unplugged"));
    CUsbPort port;
    EXPECT_STREQ(port.GetPortName(), "USB");
    try {
        port.Open(0, 10400, PortParity::None, 8, PortStopBits::One, PortFlowControl::None, false);
        FAIL() << "no throw";
    } catch (CSerialException* e) {
        // Open of the unplugged line throws ERROR_DEVICE_NOT_CONNECTED and leaves the port closed.
        EXPECT_EQ(e->Error(), ERROR_DEVICE_NOT_CONNECTED);
        e->Delete();
    }
    EXPECT_FALSE(port.IsOpen());
}

}  // namespace
