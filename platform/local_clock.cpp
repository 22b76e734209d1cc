// placeholder until the local clock lands
