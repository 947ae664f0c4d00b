// Entry of the 4.2 runtime chunk.
export * from 'spine-webgl-42';
