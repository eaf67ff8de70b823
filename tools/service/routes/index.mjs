// The web API's route modules, one per screen area. A new screen adds its
// module here; each is called as register(router, service).

import authRoutes from "./auth.mjs";
import frameRoutes from "./frame.mjs";
import installRoutes from "./install.mjs";
import kitchenRoutes from "./kitchen.mjs";
import siteRoutes from "./site.mjs";
import storeRoutes from "./store.mjs";
import teamRoutes from "./teams.mjs";
import workshopRoutes from "./workshop.mjs";

export const apiRoutes = [
  authRoutes,
  frameRoutes,
  siteRoutes,
  storeRoutes,
  installRoutes,
  kitchenRoutes,
  teamRoutes,
  workshopRoutes,
];
