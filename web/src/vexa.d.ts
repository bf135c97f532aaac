// TypeScript declarations of the vexa-iir module (vexa.mjs): IIR filter design and processing
// from second-order sections, the Vexa IIR library compiled to WebAssembly.

/** Options of the loader; in an AudioWorklet, a compiled module and a locateFile. */
export interface VexaOptions {
  /** Where the loader finds vexa.wasm, from its file name. */
  locateFile?: (name: string, prefix: string) => string;
  /** Instantiates the module from the imports; return the instance's exports. */
  instantiateWasm?: (
    imports: WebAssembly.Imports,
    receive: (instance: WebAssembly.Instance, module: WebAssembly.Module) => void,
  ) => WebAssembly.Exports | Record<string, never>;
  /** The bytes of vexa.wasm, when the caller has them. */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** For tests and benchmarks: the module gains forceInstructionSet(name), not otherwise. */
  vexaTestHooks?: boolean;
}

export type Family =
  | "rbj" | "bessel" | "butterworth" | "chebyshev1" | "chebyshev2" | "elliptic" | "legendre"
  | "custom" | "notch";
export type FilterType =
  | "lowpass" | "highpass" | "bandpass" | "bandpass1" | "bandpass2" | "bandstop" | "lowshelf"
  | "highshelf" | "bandshelf" | "allpass" | "twopole" | "onepole";
export type Structure = "df2" | "tdf2" | "svf";
/** A Bessel design's normalisation, as scipy's bessel(norm=): "mag" is the default. */
export type BesselNorm = "mag" | "phase" | "delay";

/** The parameters of a design, in lowerCamel; a design refuses a parameter it does not read. */
export interface DesignParameters {
  sampleRate?: number;
  frequency?: number;
  q?: number;
  bandwidth?: number;
  bandwidthHz?: number;
  gain?: number;
  slope?: number;
  order?: number;
  rippleDb?: number;
  stopDb?: number;
  rolloff?: number;
  poleRho?: number;
  poleTheta?: number;
  zeroRho?: number;
  zeroTheta?: number;
  poleReal?: number;
  zeroReal?: number;
  norm?: BesselNorm;
}

/** What vexa.design takes: a family, a type, the handle's settings and the parameters. */
export interface Design extends DesignParameters {
  family: Family;
  type: FilterType;
  /** 1 by default; each channel keeps its own state. */
  channels?: number;
  /** "df2" by default. */
  structure?: Structure;
  /** The alternating anti-denormal offset; false by default, as in the Python module. */
  denormalOffset?: boolean;
}

export interface Requirements {
  family: Family;
  type: "lowpass" | "highpass" | "bandpass" | "bandstop";
  sampleRate: number;
  /** One edge, or [lo, hi] for band types. */
  passHz: number | [number, number];
  stopHz: number | [number, number];
  passDb: number;
  stopDb: number;
}

export interface Response {
  magnitudeDb: Float64Array;
  /** Radians, unwrapped along the list. */
  phase: Float64Array;
  /** Samples. */
  groupDelay: Float64Array;
}

export interface PolesZeros {
  poles: [number, number][];
  zeros: [number, number][];
  gain: number;
}

/** One channel, or one array per channel (planar); filtered in place. */
export type Samples = Float32Array | Float64Array | number[];

/**
 * Control signals of processModulated: one value per frame (at least as many values as frames),
 * or left out for "held at the design's value". frequency in Hz (band types keep
 * bandwidthHz / frequency); q and gain (dB) move RBJ designs only.
 */
export interface Modulation {
  frequency?: Float64Array | Float32Array | number[];
  q?: Float64Array | Float32Array | number[];
  gain?: Float64Array | Float32Array | number[];
}

export interface Filter {
  /** 6 per section: b0 b1 b2 a0 a1 a2. */
  readonly sections: Float64Array;
  readonly polesZeros: PolesZeros;
  readonly channels: number;
  readonly sampleRate: number;
  /** The parameters set for the design. */
  readonly parameters: DesignParameters;
  readonly structure: Structure;
  readonly rampFramesLeft: number;
  /**
   * Each section's two state values in this filter's structure (Direct Form II: its histories
   * w[n-1], w[n-2]), section after section, channel after channel: channels x sections x 2
   * values, as the Python module's state. The array read carries `structure`; set on a filter
   * of another structure it is converted through the sections (or refused where no state of
   * that structure continues it). A plain array is taken as this filter's own structure's.
   */
  state: Float64Array & { structure?: Structure };
  denormalOffset: boolean;
  response(frequenciesHz: Float64Array | number[]): Response;
  process<T extends Samples | Samples[]>(samples: T): T;
  /** True when processModulated can move this filter: the "svf" structure and a design scaled in
   * frequency from its prototype (every family but custom and notch). */
  readonly canModulate: boolean;
  /**
   * As process, with the parameters following the control signals frame by frame (one tan per
   * frame for every section and channel, no design per frame). A value the design refuses (a
   * frequency at or above half the sample rate, not finite) throws the library's Error before
   * any sample changes; a filter that cannot modulate throws too. Afterwards the filter holds
   * the design of the last frame's values.
   */
  processModulated<T extends Samples | Samples[]>(samples: T, modulation: Modulation): T;
  /** The other parameters stay, and so does the state; rampFrames > 0 ramps the sections. */
  redesign(changes: DesignParameters, rampFrames?: number): void;
  reset(): void;
  /** Frees the handle now (a filter not deleted is freed when collected). */
  delete(): void;
}

export interface DesignParameterInfo {
  name: keyof DesignParameters;
  unit: string;
  default: number | null;
  required: boolean;
  min: number;
  max: number;
  minInclusive: boolean;
  maxInclusive: boolean;
  relative: boolean;
  accepted: string;
}

export interface DesignInfo {
  family: Family;
  type: FilterType;
  title: string;
  note: string;
  promises: string;
  parameters: DesignParameterInfo[];
}

export interface FixedPointSection {
  b0: number;
  b1: number;
  b2: number;
  a1: number;
  a2: number;
  words: { b0: bigint; b1: bigint; b2: bigint; a1: bigint; a2: bigint };
}

export interface Vexa {
  /** The C++ library's version. */
  readonly version: string;
  designs(): DesignInfo[];
  design(design: Design): Filter;
  designFor(requirements: Requirements): Design;
  /** Flat sections (6 numbers each) or rows of 6. */
  toFixedPoint(sections: Float64Array | number[] | ArrayLike<number>[]): FixedPointSection[];
  /** The vector instruction set the engine runs on: "simd128", or "scalar" (same bits). */
  instructionSet(): "simd128" | "scalar";
}

export default function createVexa(options?: VexaOptions): Promise<Vexa>;
