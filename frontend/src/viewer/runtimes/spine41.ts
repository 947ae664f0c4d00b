// Entry of the 4.1 runtime chunk.
export * from 'spine-webgl-41';
