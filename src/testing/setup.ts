import { configure } from "@testing-library/react";

// Records that sync through the in-process server can take seconds when every test project runs at once.
configure({ asyncUtilTimeout: 10_000 });
