// A small LV2 host over lilv for the plugin's tests: loads the bundle LV2_PATH names, runs the
// plugin on planar stereo blocks with control values and a CV signal.
#pragma once

#include <lilv/lilv.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Lv2Test {

class Host {
public:
    explicit Host(double sampleRate);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Sets a control port by its symbol (read by the next run).
    void set(const std::string& symbol, float value);
    float get(const std::string& symbol) const;
    // Runs blocks of at most blockFrames over the stereo signal in place; cv: one value a frame
    // or empty to leave the port unconnected. Between blocks, between(frame) may set controls.
    template <class Between>
    void run(std::vector<float>& left, std::vector<float>& right, const std::vector<float>& cv,
             std::size_t blockFrames, Between between) {
        std::vector<float> cvBlock(blockFrames, 0.0f);
        for (std::size_t done = 0; done < left.size(); done += blockFrames) {
            between(done);
            const std::size_t n = std::min(blockFrames, left.size() - done);
            if (!cv.empty()) std::copy(cv.begin() + done, cv.begin() + done + n, cvBlock.begin());
            runBlock(left.data() + done, right.data() + done, cv.empty() ? nullptr : cvBlock.data(),
                     n);
        }
    }
    // One block, in place; cv null leaves the port unconnected.
    void runBlock(float* left, float* right, const float* cv, std::size_t frames);

private:
    std::uint32_t index(const std::string& symbol) const;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::map<std::string, std::uint32_t> indices;
    std::vector<float> controls;  // one value per port, connected to the control ports
};

}  // namespace Lv2Test
