// Entry of the 3.8 runtime chunk. The package's typings describe a global
// namespace rather than a module, while the build itself ends with
// `export default spine`.
// @ts-ignore
export { default } from '@byhuz/spine-ts/build/spine-webgl.js';
