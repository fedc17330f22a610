// The automatic JSX runtime for the production bundle (see vite.config.ts). React ships it as a
// CommonJS module, and a bundle calls a CommonJS export through its module object on every use:
// `(0, runtime.jsx)(…)`. Taken out once into constants here, each element is a plain call.
import * as runtime from "react/jsx-runtime";

export const { Fragment, jsx, jsxs } = runtime;
