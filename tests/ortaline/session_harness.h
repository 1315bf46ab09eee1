/*
 * Builds a whole-session fixture. StartEcu makes a temporary config home and points the settings
 * store's COM3 entry at a virtual K-line. It attaches a simulated ECU to that line, registers the
 * line by name and creates a BoschComms with the Status sink advised. Tests then wake the ECU with
 * WakeUp, exchange requests through Send and check what each side sent with WireSince, which reads
 * only the traffic added since the last Send. TearDown releases the object, unregisters the line
 * and drops the config home. StartEcu must run before the other helpers, because line and comms
 * start empty.
 */
#pragma once
// Whole sessions: a BoschComms object on COM3, which the settings store maps to a virtual
// K-line with a simulated ECU, all on a SimulatedClock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_support.h"
#include "ecusim/ecu_simulator.h"
#include "ecusim/line_directory.h"
#include "exchange_harness.h"
#include "kline/kline.h"
#include "registry/registry.h"
#include "serial/device_map.h"

namespace exchange_test {

inline constexpr LONG kSessionPort = 3;

class SessionFixture : public ::testing::Test {
protected:
    void StartEcu(ecusim::EcuConfig config) {
        m_configHome.emplace();
        ASSERT_FALSE(m_configHome->Path().empty());
        // The device map value is the virtual-device prefix followed by kLineName, the same name
        // the line is registered under on the lines below, which is how COM3 reaches this line.
        ASSERT_TRUE(registry::WriteString(HKEY_CURRENT_USER, serial::kDeviceMapKey,
                                          "COM" + std::to_string(kSessionPort),
                                          std::string(serial::kVirtualDevicePrefix) + kLineName));
        line = std::make_shared<kline::KLine>();
        ecu = std::make_shared<ecusim::EcuSimulator>(std::move(config));
        line->AttachPeer(ecu);
        ecusim::RegisterLine(kLineName, line);

        comms = new BoschComms;
        AdviseStatusSink(*comms, sink);
        // Clears any error information left on the thread while the object was created and
        // advised, so later reads see only what the test's own calls left.
        SetErrorInfo(0, nullptr);
    }
    void TearDown() override {
        if (comms != nullptr) comms->Release();
        ecusim::UnregisterLine(kLineName);
        SetErrorInfo(0, nullptr);
        m_configHome.reset();
    }

    // method 1 = InitializeOld, 2 = Initialize, 3 = InitializeViaUART.
    HRESULT WakeUp(int method, LONG address = 0x01) {
        VARIANT keys;
        VariantInit(&keys);
        HRESULT hr = E_FAIL;
        if (method == 1) hr = comms->InitializeOld(kSessionPort, 10400, address, &keys);
        if (method == 2) hr = comms->Initialize(kSessionPort, 10400, address, &keys);
        if (method == 3) hr = comms->InitializeViaUART(kSessionPort, 10400, address, &keys);
        // Keys are read even when the call failed; a VARIANT that is not a VT_I4 array leaves
        // keyBytes empty.
        keyBytes = Elements(keys);
        VariantClear(&keys);
        return hr;
    }

    // SendCommand with a byte array; the reply's elements (empty on failure).
    HRESULT Send(const std::vector<BYTE>& request, std::vector<LONG>& reply) {
        VARIANT message = core_test::ArrayVariant(VT_UI1, 0, {request.begin(), request.end()});
        VARIANT result;
        VariantInit(&result);
        // Marks where this exchange's traffic begins; WireSince reads from this index onward.
        trafficBefore = line->Traffic().size();
        const HRESULT hr = comms->SendCommand(message, &result);
        reply = Elements(result);
        VariantClear(&result);
        VariantClear(&message);
        return hr;
    }

    // The bytes one side put on the wire during the last Send.
    std::vector<BYTE> WireSince(kline::Side side) const {
        std::vector<BYTE> bytes;
        const auto& traffic = line->Traffic();
        for (std::size_t i = trafficBefore; i < traffic.size(); ++i) {
            if (traffic[i].sender == side) bytes.push_back(traffic[i].value);
        }
        return bytes;
    }

    static std::vector<LONG> Elements(const VARIANT& v) { return core_test::ReplyElements(v); }

    static constexpr const char* kLineName = "exchange-session";
    platform::SimulatedClock clock;
    platform::ScopedClock scopedClock{clock};
    std::shared_ptr<kline::KLine> line;
    std::shared_ptr<ecusim::EcuSimulator> ecu;
    BoschComms* comms = nullptr;
    StatusSink sink;
    std::vector<LONG> keyBytes;
    std::size_t trafficBefore = 0;

private:
    std::optional<core_test::TempConfigHome> m_configHome;
};

}  // namespace exchange_test
