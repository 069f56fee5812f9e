// Entry of the web application; at this stage it keeps the host page's splash.
export {};
