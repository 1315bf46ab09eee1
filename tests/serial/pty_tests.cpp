// A COM port on a pseudo-terminal, end to end in real time: the test holds the master
// side as the far end of the cable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "temp_folder.h"
#include "test_support.h"
#include "tty_driver.h"

namespace {

// The exclusivity test also opens "COM7" by literal name, so that test depends on this value
// staying 7.
constexpr int kPort = 7;
// Nanoseconds in a millisecond, for comparing RealClock::NowNs differences.
constexpr std::int64_t kMs = 1'000'000;

// Each test gets a fresh pty whose master the fixture keeps, and whose slave is the open COM port.
class PtyPort : public ::testing::Test {
protected:
    void SetUp() override {
        // grantpt and unlockpt must succeed before the slave named by ptsname can be opened;
        // MapPort must run before OpenPort, which looks the number up.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        serialtest::MapPort(kPort, ptsname(m_master));
        m_port = serialtest::OpenPort(kPort);
        ASSERT_NE(m_port, INVALID_HANDLE_VALUE) << GetLastError();
    }

    // The port is closed before the master; tests that close either one themselves reset its
    // member so nothing is closed twice.
    void TearDown() override {
        if (m_port != INVALID_HANDLE_VALUE) CloseHandle(m_port);
        CloseMaster();
    }

    // Also used by a test to imitate a pulled cable; the -1 keeps TearDown from closing it again.
    void CloseMaster() {
        if (m_master >= 0) close(m_master);
        m_master = -1;
    }

    // Bytes written to the master arrive as received data at the port; a short write fails the
    // test.
    void FromFarEnd(const std::vector<BYTE>& bytes) {
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads in chunks of up to 256 until count bytes arrive, a second passes with nothing to read,
    // or read fails; the result can be shorter than count, or longer if one chunk overshoots, and
    // comparing it with the expected vector catches both.
    std::vector<BYTE> AtFarEnd(std::size_t count) {
        std::vector<BYTE> got;
        while (got.size() < count) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            BYTE buf[256];
            const ssize_t n = read(m_master, buf, sizeof buf);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
        // Read interval, read multiplier and read constant in milliseconds; both write timeouts
        // are zero.
        COMMTIMEOUTS t{interval, multiplier, constant, 0, 0};
        ASSERT_TRUE(SetCommTimeouts(m_port, &t));
    }

    // Waits (real time, bounded) until the port's receive queue holds count bytes.
    DWORD WaitForQueue(DWORD count) {
        platform::RealClock real;
        COMSTAT stat{};
        // Checks about once a millisecond for up to 1000 tries; on timeout it returns the smaller
        // count last seen, and 0 if ClearCommError fails.
        for (int i = 0; i < 1000; ++i) {
            DWORD errors = 0;
            if (!ClearCommError(m_port, &errors, &stat)) return 0;
            if (stat.cbInQue >= count) break;
            real.SleepMs(1);
        }
        return stat.cbInQue;
    }

    // Reads and returns the bytes read and the real time the read took.
    std::vector<BYTE> TimedRead(DWORD count, std::int64_t& tookNs) {
        platform::RealClock real;
        std::vector<BYTE> buf(count);
        // A count no test expects, so a ReadFile that leaves n unset shows up as a wrong-sized
        // result.
        DWORD n = 12345;
        const std::int64_t t0 = real.NowNs();
        EXPECT_TRUE(ReadFile(m_port, buf.data(), count, &n, nullptr)) << GetLastError();
        tookNs = real.NowNs() - t0;
        // Trims to the bytes actually read, so a read that timed out returns an empty vector.
        buf.resize(n);
        return buf;
    }

    int m_master = -1;
    HANDLE m_port = INVALID_HANDLE_VALUE;
};

TEST_F(PtyPort, IsExclusiveAndItsHandleDiesWithClose) {
    // The port was opened with share mode 0, so a second open fails, by \\.\COM7 form, by plain
    // "COM7", or by another number mapped to the same slave.
    EXPECT_EQ(serialtest::OpenPort(kPort), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(
        CreateFileA("COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Another port number naming the same device is the same device.
    serialtest::MapPort(kPort + 1, ptsname(m_master));
    EXPECT_EQ(serialtest::OpenPort(kPort + 1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    const HANDLE old = m_port;
    ASSERT_TRUE(CloseHandle(m_port));
    // Reset first so TearDown does not close the dead value again.
    m_port = INVALID_HANDLE_VALUE;
    // After close, the old value fails every call with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(old));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    BYTE b = 0;
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(old, &b, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(old, &b, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Reopening succeeds, so the close also released the exclusive hold.
    m_port = serialtest::OpenPort(kPort);
    ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
    EXPECT_NE(m_port, old);  // handle values are not reused
}

TEST(PortOpen, MissingDeviceIsFileNotFoundWithItsSystemText) {
    serialtest::MapPort(30, "/nonexistent/ttyX");
    EXPECT_EQ(serialtest::OpenPort(30), INVALID_HANDLE_VALUE);
    const DWORD code = GetLastError();
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
    char* text = nullptr;
    const DWORD len = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0x800, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the text is allocated for us and must go back through
    // LocalFree, which returns nullptr on success.
    ASSERT_NE(text, nullptr);
    // The returned length includes the trailing CR LF.
    EXPECT_EQ(std::string(text, len), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(LocalFree(text), nullptr);

    // An id for which no system text is expected makes FormatMessageA return 0.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                             0xDEAD, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr),
              0u);

    // Not a tty, and not a COM name at all.
    serialtest::MapPort(31, "/dev/null");
    // A device that exists but is not a tty is reported as not found, the same as a missing one.
    EXPECT_EQ(serialtest::OpenPort(31), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateFileA("\\\\.\\LPT1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Handles, EventsCloseAndBogusHandlesFail) {
    const HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(ev, nullptr);
    ASSERT_NE(ev, INVALID_HANDLE_VALUE);
    DCB dcb{};
    // An event handle is refused by comm calls; closing it twice fails the second time, and a null
    // handle is refused as well.
    EXPECT_FALSE(GetCommState(ev, &dcb));  // an event is no port
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(ev));
    EXPECT_FALSE(CloseHandle(ev));
    EXPECT_FALSE(PurgeComm(nullptr, PURGE_RXCLEAR));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PtyPort, LineSettingsReadBackAndRefusalsLeaveThemAlone) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(m_port, &dcb));
    // GetCommState fills in DCBlength and reports binary mode.
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.fBinary, 1u);
    // A non-standard rate must be accepted and read back exactly.
    dcb.BaudRate = 10400;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    ASSERT_TRUE(SetCommState(m_port, &dcb)) << GetLastError();

    DCB back{};
    ASSERT_TRUE(GetCommState(m_port, &back));
    EXPECT_EQ(back.BaudRate, 10400u);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    EXPECT_EQ(DcbFlagWord(back), DcbFlagWord(dcb));

    back.BaudRate = 5;  // the 5-baud address byte
    back.StopBits = TWOSTOPBITS;
    ASSERT_TRUE(SetCommState(m_port, &back)) << GetLastError();

    // A pseudo-terminal carries 8 bits without parity only.
    DCB seven = back;
    seven.ByteSize = 7;
    EXPECT_FALSE(SetCommState(m_port, &seven));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DCB invalid = back;
    // A zero rate is refused too; the read-back below shows neither refusal changed the 5-baud,
    // two-stop setting.
    invalid.BaudRate = 0;
    EXPECT_FALSE(SetCommState(m_port, &invalid));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(GetCommState(m_port, &dcb));
    EXPECT_EQ(dcb.BaudRate, 5u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);

    // The line controls work on a device without modem lines; unknown ones do not.
    for (DWORD f : {SETDTR, CLRDTR, SETRTS, CLRRTS, SETBREAK, CLRBREAK}) {
        EXPECT_TRUE(EscapeCommFunction(m_port, f)) << f;
    }
    // 77 is none of the function codes above.
    EXPECT_FALSE(EscapeCommFunction(m_port, 77));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(SetupComm(m_port, 3328, 3328));
    EXPECT_TRUE(SetCommMask(m_port, 0));
}

TEST_F(PtyPort, BytesTravelBothWaysUnchanged) {
    // 60 ms between bytes and 1500 ms in total, so reads end as soon as the asked count has
    // arrived.
    SetTimeouts(60, 0, 1500);
    const std::vector<BYTE> out{0x81, 0x01, 0xF1, 0x81, 0xF4, 0x0A, 0xFF};
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(m_port, out.data(), static_cast<DWORD>(out.size()), &n, nullptr));
    EXPECT_EQ(n, out.size());
    // Flushed so the bytes have left the port before the far end reads them; the 0x0A checks they
    // go out raw, with no line-end translation.
    ASSERT_TRUE(FlushFileBuffers(m_port));
    EXPECT_EQ(AtFarEnd(out.size()), out);

    // 0xFF, 0x00 and line ends arrive as they were sent.
    const std::vector<BYTE> in{0xFF, 0x00, 0x0D, 0x0A, 0xFF, 0xFF, 0x03, 0x7F};
    FromFarEnd(in);
    std::int64_t took = 0;
    // No WaitForQueue is needed: the read blocks until all 8 bytes arrive or the 1500 ms total
    // passes.
    EXPECT_EQ(TimedRead(static_cast<DWORD>(in.size()), took), in);

    // With insertion on, a received escape byte is doubled as escape, 0.
    BYTE escape = 0xFF;
    // The escape byte is the single input byte of this control code.
    ASSERT_TRUE(
        DeviceIoControl(m_port, IOCTL_SERIAL_LSRMST_INSERT, &escape, 1, nullptr, 0, &n, nullptr));
    FromFarEnd({0x12, 0xFF});
    // Two bytes sent become three queued: the inserted 0x00 counts in cbInQue.
    EXPECT_EQ(WaitForQueue(3), 3u);
    EXPECT_EQ(TimedRead(3, took), (std::vector<BYTE>{0x12, 0xFF, 0x00}));

    // These codes are refused, each with the error checked below.
    EXPECT_FALSE(DeviceIoControl(m_port, 0x1B0001, &escape, 1, nullptr, 0, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(DeviceIoControl(m_port, 0x90000, &escape, 1, nullptr, 0, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // Insertion without an escape byte is refused as a bad parameter.
    EXPECT_FALSE(
        DeviceIoControl(m_port, IOCTL_SERIAL_LSRMST_INSERT, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Read timeouts on the real clock, within a few milliseconds (upper slack for a busy host).
constexpr std::int64_t kSlackNs = 40 * kMs;

TEST_F(PtyPort, TotalTimeoutEndsAnEmptyReadWithoutError) {
    SetTimeouts(60, 0, 150);  // the library's 60/0/1500 rule, shortened
    std::int64_t took = 0;
    // A 1-byte read with nothing sent succeeds, empty, after the 150 ms constant.
    EXPECT_TRUE(TimedRead(1, took).empty());
    EXPECT_GE(took, 150 * kMs);
    EXPECT_LT(took, 150 * kMs + kSlackNs);

    // Total limit is 20 × 4 bytes + 30 = 110 ms, as the bounds below check.
    SetTimeouts(0, 20, 30);  // 20 per byte asked + 30
    EXPECT_TRUE(TimedRead(4, took).empty());
    EXPECT_GE(took, 110 * kMs);
    EXPECT_LT(took, 110 * kMs + kSlackNs);
}

TEST_F(PtyPort, IntervalTimeoutEndsAMultiByteRead) {
    SetTimeouts(50, 0, 0);
    // The three bytes are queued before the read starts, so the 50 ms of silence after them ends
    // the 10-byte read.
    FromFarEnd({1, 2, 3});
    ASSERT_EQ(WaitForQueue(3), 3u);
    std::int64_t took = 0;
    EXPECT_EQ(TimedRead(10, took), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_GE(took, 50 * kMs);
    EXPECT_LT(took, 50 * kMs + kSlackNs);

    // The interval timer does not run before the first byte: the total ends this one.
    SetTimeouts(20, 0, 120);
    EXPECT_TRUE(TimedRead(10, took).empty());
    // Only a lower bound: the read must not end after 20 ms.
    EXPECT_GE(took, 120 * kMs);
}

TEST_F(PtyPort, MaxdwordIntervalRules) {
    // Interval MAXDWORD with zero totals returns at once with whatever is queued, empty or not.
    SetTimeouts(MAXDWORD, 0, 0);
    std::int64_t took = 0;
    EXPECT_TRUE(TimedRead(5, took).empty());
    EXPECT_LT(took, 10 * kMs);
    FromFarEnd({7, 8});
    ASSERT_EQ(WaitForQueue(2), 2u);
    EXPECT_EQ(TimedRead(5, took), (std::vector<BYTE>{7, 8}));
    EXPECT_LT(took, 10 * kMs);

    // Wait for the first byte up to the constant, then return what is there.
    SetTimeouts(MAXDWORD, MAXDWORD, 100);
    EXPECT_TRUE(TimedRead(5, took).empty());
    EXPECT_GE(took, 100 * kMs);
    EXPECT_LT(took, 100 * kMs + kSlackNs);
    // The byte may arrive after the read starts; the read takes it and returns well before 100 ms,
    // without waiting for the other four.
    FromFarEnd({9});
    EXPECT_EQ(TimedRead(5, took), (std::vector<BYTE>{9}));
    EXPECT_LT(took, 50 * kMs);

    // All three MAXDWORD is refused.
    COMMTIMEOUTS bad{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0};
    EXPECT_FALSE(SetCommTimeouts(m_port, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(PtyPort, RxAbortKeepsReceivedBytesRxClearDropsThem) {
    FromFarEnd({1, 2, 3, 4});
    ASSERT_EQ(WaitForQueue(4), 4u);
    // The abort flags leave the four received bytes queued; the clear flags below drop them.
    ASSERT_TRUE(PurgeComm(m_port, PURGE_RXABORT | PURGE_TXABORT));
    EXPECT_EQ(WaitForQueue(4), 4u);
    ASSERT_TRUE(PurgeComm(m_port, PURGE_RXCLEAR | PURGE_TXCLEAR));
    COMSTAT stat{};
    // Starts nonzero so the check proves ClearCommError wrote 0.
    DWORD errors = 99;
    ASSERT_TRUE(ClearCommError(m_port, &errors, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    EXPECT_EQ(errors, 0u);
    // A read that returns at once shows the bytes are really gone, not only uncounted.
    SetTimeouts(MAXDWORD, 0, 0);
    std::int64_t took = 0;
    EXPECT_TRUE(TimedRead(4, took).empty());

    // 0x10 is none of the four purge flags.
    EXPECT_FALSE(PurgeComm(m_port, 0x10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(PtyPort, PulledCableFailsReadsAndWritesWithoutHanging) {
    CloseMaster();
    BYTE b = 0;
    DWORD n = 0;
    // With all timeouts zero this read would wait for ever on a live line; instead it must fail
    // within 500 ms.
    SetTimeouts(0, 0, 0);  // a read that would otherwise wait for ever
    platform::RealClock real;
    const std::int64_t t0 = real.NowNs();
    EXPECT_FALSE(ReadFile(m_port, &b, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    // The byte count is set to 0 even though the read fails.
    EXPECT_EQ(n, 0u);
    EXPECT_LT(real.NowNs() - t0, 500 * kMs);
    EXPECT_FALSE(WriteFile(m_port, &b, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    // The handle still closes after the far end is gone; m_port is reset so TearDown does not
    // close it again.
    EXPECT_TRUE(CloseHandle(m_port));
    m_port = INVALID_HANDLE_VALUE;
}

}  // namespace

namespace {

// A tty whose sysfs entry names the FTDI kernel driver (a fake sysfs tree for the pty):
// 5 baud is refused before it reaches the driver, which would take it and program another
// rate; the chip's real rates still go through.
TEST(UsbSerialTty, FtdiDriverRefusesRatesTheChipCannotMake) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string pts = ptsname(master);
    // The temporary folder serves as a fake sysfs root for this pty.
    const std::filesystem::path root = test_support::MakeTempFolder("ortaline-sysfs");
    ASSERT_FALSE(root.empty()) << std::strerror(errno);
    // Layout is class/tty/<slave name>/device, with a driver symlink; the relative target need not
    // exist, since TtyDriverName is expected to report only its last component.
    const auto device = root / "class" / "tty" / std::filesystem::path(pts).filename() / "device";
    std::filesystem::create_directories(device);
    std::filesystem::create_symlink("../../../bus/usb-serial/drivers/ftdi_sio", device / "driver");
    // The sysfs root is process-wide; it is put back to /sys at the end.
    serial::SetSysfsRoot(root.string());
    EXPECT_EQ(serial::TtyDriverName(pts), "ftdi_sio");

    serialtest::MapPort(kPort, pts);
    HANDLE port = serialtest::OpenPort(kPort);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    // The refused rate must leave the rate that was set before.
    const DWORD before = dcb.BaudRate;
    dcb.BaudRate = 5;
    EXPECT_FALSE(SetCommState(port, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DCB after{};
    ASSERT_TRUE(GetCommState(port, &after));
    EXPECT_EQ(after.BaudRate, before);
    dcb.BaudRate = 10400;
    EXPECT_TRUE(SetCommState(port, &dcb)) << GetLastError();
    // Closed before reopening, since the port is exclusive.
    CloseHandle(port);

    // Another driver's tty keeps every rate it accepts.
    serial::SetSysfsRoot("/nonexistent");
    // With no sysfs entry the driver name is empty and 5 baud goes through.
    EXPECT_EQ(serial::TtyDriverName(pts), "");
    port = serialtest::OpenPort(kPort);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    dcb.BaudRate = 5;
    EXPECT_TRUE(SetCommState(port, &dcb)) << GetLastError();
    CloseHandle(port);
    serial::SetSysfsRoot("/sys");
    close(master);
    std::filesystem::remove_all(root);
}

}  // namespace
