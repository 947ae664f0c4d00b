// Records of the settings file and the memory monitor.

export interface Shortcut {
  id: string;
  label: string;
  /** Zero or more of "CTRL", "SHIFT", "ALT", "CMD", "WIN"; null only from a hand-edited file. */
  modifiers: string[] | null;
  /** One character (letters upper case) or a key name such as "ArrowDown" or "Space". */
  key: string;
}

export interface Config {
  dllPath: string;
  /** The .NET host; absent or "" : "dotnet" from the search path. */
  dotnetPath?: string;
  decompress: boolean;
  maxTasks: number;
  shortcuts: Shortcut[] | null;
}

/** Sizes in whole mebibytes. */
export interface MemoryStats {
  alloc: number;
  mainRss: number;
  childrenRss: number;
  total: number;
  workerCount: number;
}
