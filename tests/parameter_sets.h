// The parameter set the handle tests design every family and type from.
#pragma once

#include <memory>

#include "vexa/tessel.h"

namespace {

using namespace Vexa::Tessel;

// Values every design of the table accepts; each design reads the ones it describes.
std::shared_ptr<ParamsNet> everyParameter(int order = 4, double frequency = 3000) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(48000);
    p->Order(order);
    p->Frequency(frequency);
    p->BandwidthHz(800);
    p->Gain(6);
    p->RippleDb(0.5);
    p->Rolloff(1);
    p->Q(0.9);
    p->Bandwidth(1.5);
    p->Slope(1);
    p->PoleRho(0.9);
    p->PoleTheta(0.3);
    p->ZeroRho(0.8);
    p->ZeroTheta(1);
    p->PoleReal(0.5);
    p->ZeroReal(-0.3);
    return p;
}

}  // namespace
