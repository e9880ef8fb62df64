// Where the Whisper engine runs, from what the native side reports: the GPU
// setting only asks for a GPU; the engine's backend says where it runs
// ("CPU" after a load on the CPU, also when a GPU was asked for and none was
// usable, and, with no engine loaded, when the machine has no usable GPU).

export type EnginePlace = "gpu" | "cpu" | "unknown";

/** `backend` as `get_gpu_status` answers it: a name, or null when no engine says. */
export function whisperPlace(useGpu: boolean, backend: string | null | undefined): EnginePlace {
  if (!useGpu || backend === "CPU") return "cpu";
  return backend ? "gpu" : "unknown";
}
