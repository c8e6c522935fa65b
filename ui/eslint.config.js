// Lint for the page: ESLint's and typescript-eslint's recommended rules over the sources and
// the build configuration. The build output and installed packages are not ours to lint.
import js from "@eslint/js";
import { defineConfig, globalIgnores } from "eslint/config";
import tseslint from "typescript-eslint";

export default defineConfig(
  globalIgnores(["dist/", "node_modules/", "coverage/"]),
  js.configs.recommended,
  tseslint.configs.recommended,
);
