// A component whose code is loaded on first use, like React.lazy, that can also be loaded ahead
// (when the page is idle) and then renders at once, without a round through its fallback.
import type { ComponentType, FunctionComponent } from "react";

export interface Preloadable<P> extends FunctionComponent<P> {
  /** Loads the code; settles once it is there. Loading twice loads once. */
  preload(): Promise<void>;
}

export function preloadable<P extends object>(load: () => Promise<ComponentType<P>>): Preloadable<P> {
  let loaded: ComponentType<P> | null = null;
  let failure: { error: unknown } | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (component) => {
        loaded = component;
      },
      (error: unknown) => {
        failure = { error };
      },
    ));
  const Component = (props: P) => {
    if (loaded) {
      const Loaded = loaded;
      return <Loaded {...props} />;
    }
    // A module that could not be loaded is an error for the nearest boundary, as with lazy().
    if (failure) throw failure.error;
    // Suspends the render until the code is there.
    throw preload();
  };
  return Object.assign(Component, { preload });
}
