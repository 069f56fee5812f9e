// The page's entry: the host page's splash is drawn first, then the application loads and starts
// (app-start.tsx). Loading its script before that frame would keep the window empty until the
// script had run.
import { afterNextFrame } from "@/lib/idle";

void afterNextFrame().then(() => import("./app-start"));
