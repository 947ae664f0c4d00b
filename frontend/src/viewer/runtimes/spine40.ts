// Entry of the 4.0 runtime chunk.
export * from 'spine-webgl-40';
