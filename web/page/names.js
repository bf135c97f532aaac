// The spellings of families, types and parameters in C++ and Python, for labels and export.

export const cppFamily = {
  rbj: "RBJ", bessel: "Bessel", butterworth: "Butterworth", chebyshev1: "ChebyshevI",
  chebyshev2: "ChebyshevII", elliptic: "Elliptic", legendre: "Legendre", custom: "Custom",
  notch: "Notch",
};

export const cppType = {
  lowpass: "LowPass", highpass: "HighPass", bandpass: "BandPass", bandpass1: "BandPass1",
  bandpass2: "BandPass2", bandstop: "BandStop", lowshelf: "LowShelf", highshelf: "HighShelf",
  bandshelf: "BandShelf", allpass: "AllPass", twopole: "TwoPole", onepole: "OnePole",
};

// sampleRate -> SampleRate, the setter of ParamsNet and the name messages use.
export function cppParameter(name) {
  return name.charAt(0).toUpperCase() + name.slice(1);
}

// sampleRate -> sample_rate, bandwidthHz -> bandwidth_hz.
export function pythonParameter(name) {
  return name.replace(/[A-Z]/g, (c) => "_" + c.toLowerCase());
}

export const familyLabel = {
  rbj: "RBJ cookbook", bessel: "Bessel", butterworth: "Butterworth", chebyshev1: "Chebyshev I",
  chebyshev2: "Chebyshev II", elliptic: "Elliptic", legendre: "Legendre", custom: "Custom",
  notch: "Notch",
};

// Numbers as the shortest text that reads back as the same double.
export function exact(value) {
  return Number.isInteger(value) ? value.toFixed(1) : String(value);
}
