// The page's scripts are ES modules, as the browser loads them, but nothing
// in their folder says so and node would read them as CommonJS. Loaded with
// --import before the tests that import them.
import * as nodeModule from "node:module";
import { asModule } from "./web_module_hooks.mjs";

if (nodeModule.registerHooks) {
  nodeModule.registerHooks({ resolve: (specifier, context, nextResolve) => asModule(nextResolve(specifier, context)) });
} else {
  nodeModule.register("./web_module_hooks.mjs", import.meta.url);
}
