// The root's navigation operations, for the headers, the drawer and the search wherever they sit.
import { createContext, useContext, type ReactNode } from "react";
import type { NavigationCallbacks } from "./navigation.ts";

const NavigationContext = createContext<NavigationCallbacks | null>(null);

export function NavigationProvider(props: { value: NavigationCallbacks; children: ReactNode }) {
  return (
    <NavigationContext.Provider value={props.value}>{props.children}</NavigationContext.Provider>
  );
}

export function useNavigation(): NavigationCallbacks {
  const navigation = useContext(NavigationContext);
  if (!navigation) throw new Error("useNavigation needs a NavigationProvider above it");
  return navigation;
}
